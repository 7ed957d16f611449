// The desktop program with a web view that WebKitWebDriver may drive, and without built-in relays.

#include "desktop/lib.hpp"
#include "gtk/web_view.hpp"

namespace {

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
  return view;
}

}  // namespace

int main() {
  using namespace mirelan;
  return desktop::run(*shell::gtk::make_backend(make_automated_view), std::vector<SavedServer>());
}
