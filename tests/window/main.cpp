// The desktop program with a web view that WebKitWebDriver may drive, and without built-in relays.
//
// With --without-bridge, the page loads without the scripts that the shell puts in it, as when the bridge has failed.

#include <string_view>

#include "desktop/lib.hpp"
#include "gtk/web_view.hpp"

namespace {

bool without_bridge = false;

void drop_bridge(WebKitWebView* view, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED)
    webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(view));
}

WebKitWebView* give_view(WebKitAutomationSession*, WebKitWebView* view) { return view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, WebKitWebView* view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_view), view);
}

WebKitWebView* make_automated_view(WebKitWebContext* context, WebKitSettings* settings) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "is-controlled-by-automation", TRUE, nullptr));
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  webkit_web_context_set_automation_allowed(context, TRUE);
  if (without_bridge) g_signal_connect(view, "load-changed", G_CALLBACK(drop_bridge), nullptr);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirelan;
  without_bridge = argc == 2 && std::string_view(argv[1]) == "--without-bridge";
  return desktop::run(*shell::gtk::make_backend(make_automated_view), std::vector<SavedServer>());
}
