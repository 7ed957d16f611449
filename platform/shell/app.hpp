// A web-view application: one window, whose page calls native commands by name.
//
//   Builder builder(backend);
//   builder.on_setup(make_state).on_call(dispatch);
//   TRY_ASSIGN(auto app, std::move(builder).build(context));
//   app->run(on_exit);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "async/runtime.hpp"
#include "shell/backend.hpp"

namespace mirelan::shell {

class App;

// The application's part of the work. All of it is called on the event loop's thread, which it must not hold up.
struct Hooks {
  std::function<void(App&)> setup = [](App&) {};
  // Whether the call is the application's. If so the hook moves it away and sees to its answer.
  std::function<bool(App&, Call&)> dispatch = [](App&, Call&) { return false; };
  std::function<CloseVerdict(App&, Window&)> close_requested = [](App&, Window&) { return CloseVerdict::proceed; };
};

class Builder {
 public:
  explicit Builder(Backend& backend) : backend_(backend) {}

  // Offers a facility besides the application's and the window's, which are always there.
  Builder& add_facility(Facility facility);
  Builder& on_setup(decltype(Hooks::setup) hook);
  Builder& on_call(decltype(Hooks::dispatch) hook);
  Builder& on_close_requested(decltype(Hooks::close_requested) hook);

  Result<std::unique_ptr<App>> build(Context context) &&;

 private:
  friend App;

  Backend& backend_;
  std::vector<Facility> facilities_ = {application_facility(), window_facility()};
  Hooks hooks_;
};

class App final : private WindowListener {
 public:
  ~App();

  // Runs the setup hook, opens the window, and runs the event loop until the window is gone; then calls `on_exit`.
  void run(const std::function<void(App&)>& on_exit);

  // Keeps one value of a type for the whole run. For the setup hook only, so that reading it needs no lock.
  template <class T>
  void manage(std::unique_ptr<T> value) {
    managed_->emplace(typeid(T), std::move(value));
  }

  // The rest is for any thread.

  template <class T>
  T& state() const {
    return *static_cast<T*>(managed_->at(typeid(T)).get());
  }

  // Starts a detached task. It may refer to managed state for as long as it lives.
  void spawn(Task<> task);

  const Context& context() const { return context_; }
  Window* window(std::string_view label) const { return label == context_.window.label ? window_ : nullptr; }

  std::optional<std::filesystem::path> data_folder() const { return backend_.data_folder(context_.package.identifier); }
  void notify(Notification notification) { backend_.notify(std::move(notification)); }
  Task<std::optional<std::filesystem::path>> choose_save_path(std::string suggested_name) {
    return backend_.choose_save_path(std::move(suggested_name));
  }

 private:
  friend Builder;
  using Managed = std::map<std::type_index, std::shared_ptr<void>>;

  App(Builder builder, Context context);

  void called(Origin origin, Call call) override;
  CloseVerdict close_requested() override;
  Answer run_built_in(Origin origin, const Call& call);

  Backend& backend_;
  const std::vector<Facility> facilities_;
  const Hooks hooks_;
  const Context context_;
  Window* window_ = nullptr;
  async::Runtime runtime_;
  std::shared_ptr<Managed> managed_ = std::make_shared<Managed>();
};

}  // namespace mirelan::shell
