/*
 * Answers the page's requests from the program's assets and keeps the view from leaving them.
 * load_page() registers the "app" scheme and the signal handlers, then starts the first load,
 * which arrives at serve_request() and ends in respond() or refuse(). Navigations and responses go
 * through decide_policy(), while downloads are cancelled and the context menu is cut down by
 * handlers of their own. The handlers for requests work on the caller's Context through a plain
 * pointer.
 */
#include "gtk/page.hpp"

#include "gtk/glib.hpp"

namespace mirelan::shell::gtk {
namespace {

void refuse(WebKitURISchemeRequest* request) {
  const Ref<GError, g_error_free> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& context = *static_cast<const Context*>(user_data);
  if (origin_of(webkit_uri_scheme_request_get_uri(request)) != Origin::local) return refuse(request);
  std::optional<Response> asset = serve(context.assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) return refuse(request);
  respond(request, *std::move(asset), context);
}

// A navigation does not tell which frame it is for, so this also lets through what only the page's frames may show:
// data: addresses, and the viewer that WebKit shows a PDF in.
bool may_navigate(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri.starts_with(own_origin) || uri.starts_with("data:") || uri.starts_with("webkit-pdfjs-viewer:");
}

// A response does tell.
bool may_show(WebKitResponsePolicyDecision* decision) {
  // This holds for every frame, so it comes before the question of which frame the response is
  // for.
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  return origin_of(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision))) ==
         Origin::local;
}

// Whatever neither branch allows is ignored, including a request for a new window, which has a
// decision type of its own. Returning true tells WebKit that the decision is made, so its default
// handling does not run.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  const bool allowed =
      (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
       may_navigate(WEBKIT_NAVIGATION_POLICY_DECISION(decision))) ||
      (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && may_show(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
  allowed ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
  return true;
}

// A download would write what the page shows to disk behind the application's back.
void cancel_download(WebKitWebContext*, WebKitDownload* download) { webkit_download_cancel(download); }

bool is_editing(WebKitContextMenuAction action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
         action == WEBKIT_CONTEXT_MENU_ACTION_PASTE || action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
}

// The rest of the menu is a browser's: back, reload, open in a new window, download.
gboolean keep_editing_items(WebKitWebView*, WebKitContextMenu* menu) {
  // Runs from the last item to the first, since removing an item moves the later ones down a
  // place; counting upwards would skip the item after each removal. Separators have no editing
  // action, so they go too.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!is_editing(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  // Returning true keeps WebKit from showing the menu. A menu that held only Reload is empty by
  // now and does not open.
  const bool suppress = webkit_context_menu_get_n_items(menu) == 0;
  return suppress;
}

}  // namespace

// Builds the policy anew for each response and sends it as a header, so it applies to the document
// before any of its content is parsed.
void respond(WebKitURISchemeRequest* request, Response asset, const Context& context) {
  const std::string content_type(asset.content_type);
  const std::string policy = with_script_sources(context.content_security_policy, context.assets);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());

  // The size must be read before the body is moved into the stream, which then keeps the bytes
  // alive until WebKit has read them.
  const auto size = static_cast<gint64>(asset.body.size());
  const Ref<GInputStream> body(g_memory_input_stream_new_from_bytes(to_gbytes(std::move(asset.body)).get()));
  const Ref<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Takes over the headers, which is why they are not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Origin origin_of(const char* uri) {
  return uri && std::string_view(uri).starts_with(own_origin) ? Origin::local : Origin::remote;
}

// The scheme and the handlers must be in place before the load at the end, or the first request
// would find nobody to answer it. The context is registered by address without a destroy function,
// so it must live as long as requests can arrive.
void load_page(WebKitWebView* view, const Context& context) {
  WebKitWebContext* web_context = webkit_web_view_get_context(view);
  webkit_web_context_register_uri_scheme(web_context, "app", serve_request, const_cast<Context*>(&context), nullptr);
  connect(web_context, "download-started", cancel_download);
  connect(view, "decide-policy", decide_policy);
  connect(view, "context-menu", keep_editing_items);
  webkit_web_view_load_uri(view, (std::string(own_origin) + context.window.page).c_str());
}

}  // namespace mirelan::shell::gtk
