// What the shell needs of a toolkit. Bringing the program to another system means writing one more Backend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.hpp"
#include "shell/call.hpp"
#include "shell/context.hpp"

namespace mirelan::shell {

// Both are plain text, whatever they hold.
struct Notification {
  std::string title;
  std::string body;

  bool operator==(const Notification&) const = default;
};

enum class CloseVerdict { proceed, cancel };

// What a window reports, always on the event loop's thread.
class WindowListener {
 public:
  virtual void called(Origin origin, Call call) = 0;
  virtual CloseVerdict close_requested() = 0;

 protected:
  ~WindowListener() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // These three are called once each, in this order, on the thread that becomes the event loop's. The context and the
  // listener last until the loop has ended, which it does when the window is gone.
  virtual Result<> start(const PackageInfo& package) = 0;
  virtual Window& open_window(const Context& context, WindowListener& listener) = 0;
  virtual void run_event_loop() = 0;

  // These three are for any thread.
  virtual std::optional<std::filesystem::path> data_folder(std::string_view identifier) const = 0;
  // Returns at once. A notification that cannot be shown is dropped.
  virtual void notify(Notification notification) = 0;
  // Nothing when the user cancels.
  virtual Task<std::optional<std::filesystem::path>> choose_save_path(std::string suggested_name) = 0;
};

}  // namespace mirelan::shell
