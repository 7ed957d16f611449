// Someone at the desktop program. It runs in this process on the headless back end, with the caller as its page.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "error.hpp"
#include "headless/backend.hpp"
#include "vault/records.hpp"

namespace mirelan::bench {

using Arguments = std::map<std::string, std::string>;

class Person {
 public:
  Person(std::filesystem::path data_folder, SavedServer relay);
  // Closes the window, which saves the vault.
  ~Person() { window_.close(); }

  // Waits for the answer, a JSON text.
  Result<Secret> call(const std::string& command, SecretText json_arguments);
  Result<> run(const std::string& command, const Arguments& arguments = {});

  template <class T>
  Result<T> ask(const std::string& command, const Arguments& arguments = {}) {
    TRY_ASSIGN(const Secret answer, call(command, SecretText(json::write_secret(arguments))));
    return json::read<T>(answer);
  }

 private:
  shell::headless::Backend window_;
  std::jthread program_;
};

}  // namespace mirelan::bench
