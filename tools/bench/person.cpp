/*
 * Turns the program's callback interface into calls that wait, with the program on a thread of its
 * own.
 */
#include "person.hpp"

#include <future>

#include "desktop/lib.hpp"

namespace mirelan::bench {

// The thread uses window_, which is declared before program_ and so is built first and destroyed
// only after the thread has been joined.
Person::Person(std::filesystem::path data_folder, SavedServer relay)
    : window_({.data_folder = std::move(data_folder)}),
      program_([this, relay = std::move(relay)] { desktop::run(window_, std::vector{relay}); }) {}

Result<Secret> Person::call(const std::string& command, SecretText json_arguments) {
  std::promise<shell::Answer> promise;
  std::future<shell::Answer> future = promise.get_future();
  // Marked mutable because set_value changes the captured promise, which can be fulfilled only
  // once.
  auto respond = [promise = std::move(promise)](shell::Answer answer) mutable { promise.set_value(std::move(answer)); };
  window_.call({command, std::move(json_arguments), std::move(respond)});
  shell::Answer answer = future.get();
  if (!answer) return fail("{}: {}", command, answer.error().text);
  return *std::move(answer);
}

Result<> Person::run(const std::string& command, const Arguments& arguments) {
  TRY(call(command, SecretText(json::write_secret(arguments))));
  return ok();
}

}  // namespace mirelan::bench
