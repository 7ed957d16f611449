// A back end without a screen. Its owner stands in for the page and for the person at the desktop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/backend.hpp"

namespace mirelan::shell::headless {

// What surrounds the window. The functions are called on any thread.
struct Desktop {
  std::optional<std::filesystem::path> data_folder;
  std::function<void(const Notification&)> show_notification = [](const Notification&) {};
  // Runs on a thread of its own, so it may take as long as a person would.
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)> save_dialog =
      [](const std::string&) { return std::nullopt; };
};

class Backend final : public shell::Backend, public Window {
 public:
  explicit Backend(Desktop desktop) : desktop_(std::move(desktop)) {}

  // A call as from the page. Any thread may make one, even before the loop runs; after the window is gone it gets no
  // answer.
  void call(Call call, Origin origin = Origin::local);
  // The window has no focus until it is given it.
  void set_focused(bool focused);

  Result<> start(const PackageInfo&) override { return ok(); }
  Window& open_window(const Context& context, WindowListener& listener) override;
  void run_event_loop() override;
  std::optional<std::filesystem::path> data_folder(std::string_view) const override { return desktop_.data_folder; }
  void notify(Notification notification) override { desktop_.show_notification(notification); }
  Task<std::optional<std::filesystem::path>> choose_save_path(std::string suggested_name) override;

  WindowState state() const override;
  void hide() override;
  void toggle_maximized() override;
  void close() override;

 private:
  using Event = std::move_only_function<void()>;

  void post(Event event);
  Event next_event();

  const Desktop desktop_;
  WindowListener* listener_ = nullptr;  // nothing while there is no window

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Event> events_;
  WindowState state_;
};

}  // namespace mirelan::shell::headless
