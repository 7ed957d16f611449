// The desktop program without a window, for tests and benchmarks: standard input stands in for the page.
//
//   reads    {"id":1,"cmd":"unlock","args":{"passphrase":"..."}}
//   writes   {"id":1,"ok":VALUE}   {"id":1,"err":"TEXT"}   {"event":"notification","title":"...","body":"..."}
//
// one object to a line. Calls run concurrently, so answers may come in any order. Nothing happens unasked: the caller
// is the heartbeat. The end of input is the user closing the window.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <span>
#include <thread>

#include "desktop/lib.hpp"
#include "headless/backend.hpp"
#include "os/paths.hpp"
#include "wire/invite.hpp"

namespace mirelan::drive {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage = R"(usage: mirelan-drive --data-dir DIR [--relay INVITE] [--save-dir DIR]
  --data-dir  the folder of the vault
  --relay     a built-in relay; without this there is none, whatever the build's settings
  --save-dir  where the save dialog accepts the suggested name; without this it is cancelled
)";

struct Options {
  std::optional<fs::path> data_dir;
  std::optional<fs::path> save_dir;
  std::vector<SavedServer> relays;
};

Result<Options> parse_options(std::span<char* const> arguments) {
  Options options;
  for (; !arguments.empty(); arguments = arguments.subspan(2)) {
    const std::string_view name = arguments[0];
    if (arguments.size() < 2) return fail("{} needs a value", name);
    if (name == "--data-dir") {
      options.data_dir = arguments[1];
    } else if (name == "--save-dir") {
      options.save_dir = arguments[1];
    } else if (name == "--relay") {
      TRY_ASSIGN(SavedServer relay, parse_invite(arguments[1]));
      options.relays.push_back(std::move(relay));
    } else {
      return fail("unknown option {}", name);
    }
  }
  if (!options.data_dir) return fail("--data-dir is required");
  return options;
}

struct Request {
  json::Raw id;
  std::string cmd;
  json::Raw args{"{}"};

  static constexpr std::string_view defaults_from = "args";
};
BOOST_DESCRIBE_STRUCT(Request, (), (id, cmd, args))

// For any thread. An answer can be megabytes long, so its pieces are not joined first.
void write_line(std::initializer_list<std::string_view> pieces) {
  static std::mutex output;
  const std::scoped_lock lock(output);
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void write_answer(const json::Raw& id, const shell::Answer& answer) {
  if (answer) {
    write_line({R"({"id":)", id.text, R"(,"ok":)", text_of(*answer), "}"});
  } else {
    write_line({R"({"id":)", id.text, R"(,"err":)", json::write(answer.error().text), "}"});
  }
}

void write_notification(const shell::Notification& notification) {
  write_line({R"({"event":"notification","title":)", json::write(notification.title), R"(,"body":)",
              json::write(notification.body), "}"});
}

void act_as_page(shell::headless::Backend& window) {
  for (std::string line; std::getline(std::cin, line);) {
    json::Result<Request> request = json::read<Request>(line);
    if (!request) {
      write_answer(json::Raw{"null"}, failure(shell::Error{request.error().text}));
      continue;
    }
    window.call({std::move(request->cmd), SecretText(request->args.text), std::bind_front(write_answer, request->id)});
  }
  window.close();
}

int run(Options options) {
  std::signal(SIGPIPE, SIG_IGN);  // a caller that dies still gets its vault closed in order
  std::ios::sync_with_stdio(false);

  const auto save_dialog = [folder = options.save_dir](const std::string& name) -> std::optional<fs::path> {
    if (!folder) return std::nullopt;
    return *folder / os::path_from_utf8(name);
  };
  shell::headless::Backend window({options.data_dir, write_notification, save_dialog});
  const std::jthread page(act_as_page, std::ref(window));
  return desktop::run(window, std::move(options.relays));
}

}  // namespace
}  // namespace mirelan::drive

int main(int argc, char** argv) {
  using namespace mirelan::drive;
  auto options = parse_options({argv + 1, argv + argc});
  if (options) return run(*std::move(options));
  fmt::print(stderr, "mirelan-drive: {}\n{}", options.error().text(), usage);
  return 2;
}
