// The floors of the window's rows: the product's web engine, settings and size around a page with no program behind
// it. Without an argument the page only makes one call, and a line is printed when that call arrives.
//
// With one, the argument is a file that is shown as the product's page: it is served as index.html under the product's
// scheme and policy, beside the product's own style sheet, and a line is printed once it has loaded.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/app_context.hpp"
#include "gtk/page.hpp"
#include "gtk/web_view.hpp"

namespace {

using namespace mirelan::shell::gtk;

void print_line() {
  std::puts("called");
  std::fflush(stdout);
}

void call_once(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  connect(manager, "script-message-received", +[] { print_line(); });
  webkit_user_content_manager_register_script_message_handler(manager, "call");
  webkit_web_view_load_html(view, "<script>webkit.messageHandlers.call.postMessage(0)</script>", nullptr);
}

struct StaticPage {
  mirelan::desktop::AppContext context;
  std::string index;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const StaticPage*>(data);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::optional<mirelan::shell::Response> asset =
      path == "/index.html" ? mirelan::shell::Response{"text/html; charset=utf-8", mirelan::to_bytes(page.index)}
                            : mirelan::shell::serve(page.context.assets, path);
  if (!asset) asset = {"text/plain", {}};
  respond(request, *std::move(asset), page.context);
}

void show_static_page(WebKitWebView* view, const char* file) {
  std::ostringstream index;
  index << std::ifstream(file).rdbuf();
  auto* page = new StaticPage{mirelan::desktop::build_app_context(mirelan::desktop::page_assets()), index.str()};
  webkit_web_context_register_uri_scheme(webkit_web_view_get_context(view), "app", serve, page, nullptr);
  connect(
      view, "load-changed", +[](WebKitWebView*, WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_FINISHED) print_line();
      });
  webkit_web_view_load_uri(view, (std::string(own_origin) + "index.html").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(nullptr, nullptr);
  WebKitWebView* view = make_web_view(make_web_context().get(), make_web_settings().get());
  argc == 2 ? show_static_page(view, argv[1]) : call_once(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const auto [width, height] = mirelan::desktop::build_app_context({}).window.size;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  while (true) g_main_context_iteration(nullptr, true);
}
