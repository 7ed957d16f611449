/*
 * Maps the name in a page's call to a C++ command, reads the command's parameters from the call's
 * arguments, and sends back its result. invoke_dispatch finds the row in command_table and starts
 * it, through as_task for a coroutine or at_once for a command that returns directly. In a task,
 * Parameters fills a tuple by the types in the command's signature; if that fails, the call is
 * answered with the error and the command does not run.
 */
#include "desktop/bridge.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "desktop/commands/commands.hpp"

namespace mirelan::desktop {
namespace {

// The keys of a command's arguments, in the order of its parameters.
using Keys = std::array<std::string_view, 3>;

// Supplies a command's parameters one by one: the program's own by their type, the others from the call.
class Parameters {
 public:
  Parameters(shell::App& app, const shell::Call& call, const Keys& keys) : app_(app), call_(call), keys_(keys) {}

  // Reads from left to right, as a braced list does, so the failure is that of the first bad argument.
  template <class Outcome, class... Each>
  shell::Result<std::tuple<Each...>> read_for(Outcome (*)(Each...)) && {
    std::tuple<Each...> values{next<Each>()...};
    if (error_) return failure(*std::move(error_));
    return values;
  }

 private:
  // Only a parameter taken from the call uses up a key. For save_attachment, AppState& and
  // shell::App& come from the program, then id reads keys_[0] and name keys_[1].
  template <class T>
  T next() {
    if constexpr (std::same_as<T, shell::App&>) {
      return app_;
    } else if constexpr (std::same_as<T, AppState&>) {
      return app_.state<AppState>();
    } else {
      // Keys has three places; a command with a fourth argument from the call needs a larger
      // array, or at() throws.
      shell::Result<T> value = call_.argument<T>(keys_.at(keys_read_++));
      // A bad argument does not stop the reading: a default value fills its place, and the first
      // error is kept for read_for to return.
      if (!value && !error_) error_ = value.error();
      return std::move(value).value_or(T{});
    }
  }

  shell::App& app_;
  const shell::Call& call_;
  const Keys& keys_;
  size_t keys_read_ = 0;
  std::optional<shell::Error> error_;
};

// A failure becomes its text, a Result<> an answer without a value, and another result the value
// itself.
template <class T>
shell::Answer to_answer(const Result<T>& result) {
  if (!result) return failure(shell::Error{result.error().text()});
  if constexpr (std::is_void_v<T>) {
    return shell::answer();
  } else {
    return shell::answer(*result);
  }
}

// The call is held by value because the task can outlive as_task, whose own copy ends when it
// returns.
template <auto command>
Task<> run_command_task(shell::App& app, shell::Call call, Keys keys) {
  auto parameters = Parameters(app, call, keys).read_for(command);
  call.arguments = {};  // may be a passphrase, or a file of megabytes
  if (parameters) {
    call.respond(to_answer(co_await std::apply(command, *std::move(parameters))));
  } else {
    call.respond(failure(std::move(parameters).error()));
  }
}

template <auto command>
void as_task(shell::App& app, shell::Call call, const Keys& keys) {
  app.spawn(run_command_task<command>(app, std::move(call), keys));
}

// For a command that takes only the state and returns a plain value: it needs no task, and the
// call is answered before invoke_dispatch returns.
template <auto command>
void at_once(shell::App& app, shell::Call call, const Keys&) {
  call.respond(shell::answer(command(app.state<AppState>())));
}

struct Command {
  std::string_view name;
  void (*start)(shell::App&, shell::Call, const Keys&);
  Keys keys = {};
};

// Keys are matched to parameters by place, not by name: in connect, "serverName" fills server_name
// because both come second. A change to the order of a command's parameters needs the same change
// here.
constexpr Command command_table[] = {
    {"boot", at_once<commands::boot>},
    {"create_vault", as_task<commands::create_vault>, {"nick", "passphrase"}},
    {"unlock", as_task<commands::unlock>, {"passphrase"}},
    {"prepare_session", as_task<commands::prepare_session>},
    {"lock_vault", as_task<commands::lock_vault>},
    {"persist_session", as_task<commands::persist_session>},

    {"connect_default", as_task<commands::connect_default>},
    {"connect", as_task<commands::connect>, {"addr", "serverName", "pin"}},
    {"disconnect", as_task<commands::disconnect>},

    {"poll", as_task<commands::poll>},
    {"status", as_task<commands::status>},
    {"history", as_task<commands::history>, {"target"}},

    {"run_command", as_task<commands::run_command>, {"line"}},
    {"send_text", as_task<commands::send_text>, {"text"}},
    {"set_active", as_task<commands::set_active>, {"target"}},
    {"set_typing", as_task<commands::set_typing>, {"active"}},
    {"create_channel", as_task<commands::create_channel>, {"name"}},
    {"join_channel", as_task<commands::join_channel>, {"name"}},
    {"invite_channel", as_task<commands::invite_channel>, {"nick"}},
    {"decline_invite", as_task<commands::decline_invite>, {"name"}},
    {"open_query", as_task<commands::open_query>, {"nick"}},
    {"set_nick", as_task<commands::set_nick>, {"nick"}},

    {"servers", as_task<commands::servers>},
    {"add_server", as_task<commands::add_server>, {"name", "addr", "pin"}},
    {"add_invite", as_task<commands::add_invite>, {"invite"}},
    {"remove_server", as_task<commands::remove_server>, {"addr"}},

    {"send_file", as_task<commands::send_file>, {"name", "mime", "data"}},
    {"attachment_preview", as_task<commands::attachment_preview>, {"id"}},
    {"save_attachment", as_task<commands::save_attachment>, {"id", "name"}},
};

}  // namespace

bool invoke_dispatch(shell::App& app, shell::Call& call) {
  const auto* command = std::ranges::find(command_table, call.command, &Command::name);
  // The call is moved from only after a match, so on false the caller still has it whole.
  if (command == std::end(command_table)) return false;
  command->start(app, std::move(call), command->keys);
  return true;
}

}  // namespace mirelan::desktop
