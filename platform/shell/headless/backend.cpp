/*
 * Imitates a window and its event loop with a queue of functions and a plain state record. Calls
 * from the page and requests to close are queued from any thread and run one at a time in
 * run_event_loop(), while the other window commands change the state directly under the mutex.
 */
#include "headless/backend.hpp"

#include "async/blocking.hpp"

namespace mirelan::shell::headless {

void Backend::call(Call call, Origin origin) {
  post([this, origin, call = std::move(call)]() mutable { listener_->called(origin, std::move(call)); });
}

Window& Backend::open_window(const Context& context, WindowListener& listener) {
  listener_ = &listener;
  const std::scoped_lock lock(mutex_);
  state_.title = context.window.title;
  state_.size = context.window.size;
  state_.visible = true;
  return *this;
}

// Ends once close() has cleared the listener, leaving later events unrun. Each event runs with the
// mutex released, so it may itself post or hide.
void Backend::run_event_loop() {
  while (listener_) next_event()();
}

Task<std::optional<std::filesystem::path>> Backend::choose_save_path(std::string suggested_name) {
  auto chosen = co_await async::run_blocking(std::bind_front(desktop_.save_dialog, std::move(suggested_name)));
  // A dialog that fails counts as one where nothing was chosen.
  co_return std::move(chosen).value_or(std::nullopt);
}

WindowState Backend::state() const {
  const std::scoped_lock lock(mutex_);
  return state_;
}

void Backend::set_focused(bool focused) {
  const std::scoped_lock lock(mutex_);
  state_.focused = focused;
}

void Backend::hide() {
  const std::scoped_lock lock(mutex_);
  state_.visible = state_.focused = false;
}

void Backend::toggle_maximized() {
  const std::scoped_lock lock(mutex_);
  state_.maximized = !state_.maximized;
}

void Backend::close() {
  post([this] {
    if (listener_->close_requested() == CloseVerdict::cancel) return;
    hide();
    listener_ = nullptr;
  });
}

void Backend::post(Event event) {
  const std::scoped_lock lock(mutex_);
  events_.push_back(std::move(event));
  posted_.notify_one();
}

Backend::Event Backend::next_event() {
  std::unique_lock lock(mutex_);
  posted_.wait(lock, [this] { return !events_.empty(); });
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace mirelan::shell::headless
