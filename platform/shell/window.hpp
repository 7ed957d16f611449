// A window as the application describes it and as it sees it afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "json/record.hpp"

namespace mirelan::shell {

// In logical pixels, without the frame.
struct Size {
  int width = 0;
  int height = 0;
};
BOOST_DESCRIBE_STRUCT(Size, (), (width, height))

struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct WindowConfig {
  std::string label;
  std::string page;  // an asset's path without its leading "/"
  std::string title;
  Size size;
  Size min_size;
  Colour background;  // shown until the page has painted
};

struct WindowState {
  std::string title;
  Size size;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
};
BOOST_DESCRIBE_STRUCT(WindowState, (), (title, size, visible, focused, maximized, minimized))

// Any thread may use a window, and none waits for the event loop in doing so. The object lasts as long as its back
// end; once the window itself is gone it is neither visible nor focused, and ignores what it is asked to do.
class Window {
 public:
  virtual ~Window() = default;

  virtual WindowState state() const = 0;
  virtual void hide() = 0;
  virtual void toggle_maximized() = 0;
  // The same request as the user's, which the application may cancel.
  virtual void close() = 0;
};

}  // namespace mirelan::shell
