/*
 * Assembles an application from a builder's hooks and facilities, runs its one window and routes
 * the page's calls. Builder::build starts the back end and moves the parts into an App, whose run
 * then sets up, opens the window and turns the event loop. Calls enter through called, which hands
 * them to a built-in command or to the dispatch hook.
 */
#include "shell/app.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace mirelan::shell {
namespace {

Answer not_found(const Call& call) { return failure(Error{fmt::format("Command {} not found", call.command)}); }
Answer not_allowed(const Call& call) { return failure(Error{fmt::format("Command {} not allowed", call.command)}); }

// The coroutine's frame holds its own share of the state until the task is done.
Task<> holding([[maybe_unused]] std::shared_ptr<void> state, Task<> task) { co_await std::move(task); }

}  // namespace

Builder& Builder::add_facility(Facility facility) {
  facilities_.push_back(facility);
  return *this;
}

Builder& Builder::on_setup(decltype(Hooks::setup) hook) {
  hooks_.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_call(decltype(Hooks::dispatch) hook) {
  hooks_.dispatch = std::move(hook);
  return *this;
}

Builder& Builder::on_close_requested(decltype(Hooks::close_requested) hook) {
  hooks_.close_requested = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) && {
  TRY(backend_.start(context.package));
  return std::unique_ptr<App>(new App(std::move(*this), std::move(context)));
}

App::App(Builder builder, Context context)
    : backend_(builder.backend_),
      facilities_(std::move(builder.facilities_)),
      hooks_(std::move(builder.hooks_)),
      context_(std::move(context)) {}

// Managed state must outlast the tasks that still wait, which hold its locks, yet go before the runtime, which its
// sockets belong to. So the tasks share it: it goes with the last of them, or right after this body if there is none.
App::~App() { runtime_.stop(); }

void App::spawn(Task<> task) { runtime_.spawn(holding(managed_, std::move(task))); }

void App::run(const std::function<void(App&)>& on_exit) {
  // Setup must be complete before a page can call, because state() reads the managed map without a
  // lock.
  hooks_.setup(*this);
  window_ = &backend_.open_window(context_, *this);
  backend_.run_event_loop();
  on_exit(*this);
}

void App::called(Origin origin, Call call) {
  // The prefix is tested first, so a name such as shell:foo never reaches the dispatch hook, even
  // if no facility has it.
  if (call.command.starts_with(built_in_prefix)) {
    call.respond(run_built_in(origin, call));
  } else if (origin != Origin::local) {
    call.respond(not_allowed(call));
  } else if (!hooks_.dispatch(*this, call)) {
    // The hook moves the call away only when it returns true, so respond is still usable here.
    call.respond(not_found(call));
  }
}

Answer App::run_built_in(Origin origin, const Call& call) {
  // Checked before the lookup, so a page without the grant gets the same answer whether or not the
  // command exists.
  if (!context_.permissions.allows(call.command, context_.window.label, origin)) return not_allowed(call);
  for (const Facility facility : facilities_) {
    const auto command = std::ranges::find(facility, call.command, &BuiltInCommand::name);
    if (command != facility.end()) return command->run(*this, *window_, call);
  }
  return not_found(call);
}

CloseVerdict App::close_requested() { return hooks_.close_requested(*this, *window_); }

}  // namespace mirelan::shell
