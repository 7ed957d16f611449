/*
 * Turns standard input into scripts run in a web view's page. The page's first script message
 * starts a detached thread that reads lines, and each line goes through post to the view, whose
 * result comes back to a callback that prints it.
 */
#include "driver.hpp"

#include <iostream>
#include <string>
#include <thread>

#include "gtk/web_view.hpp"

namespace mirelan::bench {
namespace {

using namespace shell::gtk;

void report_outcome(GObject* view, GAsyncResult* result, gpointer) {
  GError* thrown = nullptr;
  const Ref<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &thrown));
  // One line is printed whatever happens: "return 1 + 1" gives 2, while an undefined result gives
  // an empty line.
  if (thrown) {
    std::cout << '!' << thrown->message;
    g_clear_error(&thrown);
  } else if (value && !jsc_value_is_undefined(value.get())) {
    const Ref<char, g_free> json(jsc_value_to_json(value.get(), 0));
    if (json) std::cout << json.get();
  }
  std::cout << '\n' << std::flush;
}

void run_scripts(WebKitWebView* view) {
  for (std::string script; std::getline(std::cin, script);) {
    // The lambda copies the script, since the loop overwrites its string with the next line.
    post([view, script] {
      webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                     report_outcome, nullptr);
    });
  }
}

// Sees the call before the bridge does, and lets it pass.
gboolean on_first_call(WebKitUserContentManager* manager, JSCValue*, WebKitScriptMessageReply*, WebKitWebView* view) {
  std::cout << "called\n" << std::flush;
  // Without this, each later call would start another reader on the same input.
  g_signal_handlers_disconnect_by_func(manager, reinterpret_cast<gpointer>(on_first_call), view);
  std::thread(run_scripts, view).detach();
  return false;
}

}  // namespace

WebKitWebView* make_driven_view(WebKitWebContext* context, WebKitSettings* settings) {
  WebKitWebView* view = make_web_view(context, settings);
  g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-with-reply-received",
                   G_CALLBACK(on_first_call), view);
  return view;
}

}  // namespace mirelan::bench
