// The back end for Linux desktops: a GTK window around a WebKitGTK view.
#pragma once

#include <memory>

#include "shell/backend.hpp"

namespace mirelan::shell::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace mirelan::shell::gtk
