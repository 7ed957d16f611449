// The floor of the window's memory: the product's page in a window of the shell with the product's settings, and
// nothing of the program behind it. Every call of the page is answered as the product answered it, from the file of
// RecordedCall lines that is the argument, so that the page's script draws what it drew there. Driven as the
// product's window is (driver.hpp).
//
// The n-th time the page makes a call, with the same arguments, it has the answer that the product gave to its n-th
// such call; once the record runs out, the last of them again, as a heartbeat that has nothing new is answered alike. A
// call that the product was never asked fails, and says so on the standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.hpp"
#include "driver.hpp"
#include "gtk/web_view.hpp"
#include "json/codec.hpp"
#include "os/heap.hpp"
#include "recording.hpp"

namespace {

using namespace mirelan;
using bench::RecordedCall;

struct Answer {
  bool succeeded = false;
  const std::string* text = nullptr;  // each distinct text is held once
};

class Replay final : public shell::WindowListener {
 public:
  // Fails with the line that cannot be read.
  std::optional<std::string> load(const char* file) {
    std::ifstream lines(file);
    std::map<std::pair<std::string, std::string>, std::map<size_t, Answer>> by_turn;
    for (std::string line; std::getline(lines, line);) {
      json::Result<RecordedCall> call = json::read<RecordedCall>(line);
      if (!call) return line;
      by_turn[{call->command, call->arguments}][call->turn] = {call->succeeded, &*texts_.insert(call->answer).first};
    }
    for (auto& [call, turns] : by_turn) {
      auto& answers = answers_[call];
      for (const auto& [turn, answer] : turns) answers.push_back(answer);
    }
    return std::nullopt;
  }

  void called(shell::Origin, shell::Call call) override {
    const std::pair key{call.command, std::string(call.arguments.view())};
    const size_t turn = turns_[key]++;
    const auto answers = answers_.find(key);
    if (answers == answers_.end()) {
      std::fprintf(stderr, "bench-page-window: the product was never called %s %s\n", key.first.c_str(),
                   key.second.c_str());
      return call.respond(failure(shell::Error{"the product was never called so"}));
    }
    const Answer& answer = answers->second.at(std::min(turn, answers->second.size() - 1));
    if (!answer.succeeded) return call.respond(failure(shell::Error{*answer.text}));
    call.respond(Secret(bytes_of(*answer.text)));
  }

  shell::CloseVerdict close_requested() override { return shell::CloseVerdict::proceed; }

 private:
  std::set<std::string> texts_;
  std::map<std::pair<std::string, std::string>, std::vector<Answer>> answers_;
  std::map<std::pair<std::string, std::string>, size_t> turns_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return EXIT_FAILURE;
  os::keep_freed_memory();  // as the product does
  Replay replay;
  if (const auto unreadable = replay.load(argv[1])) {
    std::fprintf(stderr, "bench-page-window: cannot read the recorded call %s\n", unreadable->c_str());
    return EXIT_FAILURE;
  }
  os::release_freed_memory();  // what reading the record took

  const desktop::AppContext context = desktop::build_app_context(desktop::page_assets());
  const std::unique_ptr<shell::Backend> backend = shell::gtk::make_backend(bench::make_driven_view);
  if (!backend->start(context.package)) return EXIT_FAILURE;
  backend->open_window(context, replay);
  backend->run_event_loop();
  return EXIT_SUCCESS;
}
