// How the web engine is set up, for the back end and for programs that use WebKitGTK themselves.
#pragma once

#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "gtk/glib.hpp"
#include "shell/backend.hpp"

namespace mirelan::shell::gtk {

// Sandboxed, and keeping nothing on disk.
Ref<WebKitWebContext> make_web_context();
Ref<WebKitSettings> make_web_settings();

// Makes a floating view from the two above. Some of a view's properties can be set only as it is made.
using WebViewFactory = std::function<WebKitWebView*(WebKitWebContext*, WebKitSettings*)>;
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitSettings* settings);

std::unique_ptr<Backend> make_backend(WebViewFactory factory);

}  // namespace mirelan::shell::gtk
