// Serving the program's own page, and keeping the view on it.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace mirelan::shell::gtk {

inline constexpr std::string_view own_origin = "app://localhost/";

// Shows the window's page. From then on the view goes nowhere else, opens nothing and downloads nothing.
void load_page(WebKitWebView* view, const Context& context);

Origin origin_of(const char* uri);

// Answers a request for one of the page's assets, under the page's policy.
void respond(WebKitURISchemeRequest* request, Response asset, const Context& context);

}  // namespace mirelan::shell::gtk
