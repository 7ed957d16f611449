// A way into a window's page, for the product's window and for the floor that stands in for it alike.
//
// Prints a line when the page's first call arrives. Each line of input is then run in the page as the body of an async
// function, and answered with a line: "!" and what it threw, or else the JSON of what it returned, if anything.
#pragma once

#include <webkit2/webkit2.h>

namespace mirelan::bench {

// A view made as the shell makes it, for the shell's back end.
WebKitWebView* make_driven_view(WebKitWebContext* context, WebKitSettings* settings);

}  // namespace mirelan::bench
