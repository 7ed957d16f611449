// The way from the page's script to the native side and back.
//
// A message handler in the page's own script world could be reached from every frame, and so by whatever a peer's PDF
// makes of its viewer. The handler therefore lives in a world of its own, where the only script is a relay that runs in
// the top frame of our page. The page talks to that relay through events on its document, which a frame of another
// origin cannot touch.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/backend.hpp"

namespace mirelan::shell::gtk {

class Bridge {
 public:
  // Gives each page that the view loads from now on the global object `interface_name`.
  Bridge(WebKitWebView* view, std::string_view interface_name, WindowListener& listener);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  gboolean on_message(JSCValue* message, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  WindowListener& listener_;
};

}  // namespace mirelan::shell::gtk
