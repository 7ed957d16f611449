// The desktop program with a way into its page (driver.hpp). Its first argument is the folder to use as XDG_DATA_HOME.
//
// A second one names a file into which every call of the page is written with its answer, as a RecordedCall a line.
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "desktop/lib.hpp"
#include "driver.hpp"
#include "gtk/web_view.hpp"
#include "json/codec.hpp"
#include "recording.hpp"

namespace {

using namespace mirelan;
using bench::RecordedCall;

class Recorder final : public shell::WindowListener {
 public:
  Recorder(shell::WindowListener& listener, const char* file) : listener_(listener), file_(file) {}

  void called(shell::Origin origin, shell::Call call) override {
    RecordedCall recorded{.command = call.command, .arguments = std::string(call.arguments.view())};
    recorded.turn = turns_[{recorded.command, recorded.arguments}]++;
    call.respond = [this, recorded = std::move(recorded),
                    respond = std::move(call.respond)](shell::Answer answer) mutable {
      recorded.succeeded = answer.has_value();
      recorded.answer = answer ? std::string(text_of(*answer)) : answer.error().text;
      write(recorded);
      respond(std::move(answer));
    };
    listener_.called(origin, std::move(call));
  }

  shell::CloseVerdict close_requested() override { return listener_.close_requested(); }

 private:
  // Answers come on any thread.
  void write(const RecordedCall& recorded) {
    const std::scoped_lock lock(mutex_);
    file_ << json::write(recorded) << '\n' << std::flush;
  }

  shell::WindowListener& listener_;
  std::map<std::pair<std::string, std::string>, size_t> turns_;  // on the event loop's thread only
  std::mutex mutex_;
  std::ofstream file_;
};

// The shell's own back end, but for the listener that it hands the window.
class RecordingBackend final : public shell::Backend {
 public:
  RecordingBackend(std::unique_ptr<shell::Backend> backend, const char* file)
      : backend_(std::move(backend)), file_(file) {}

  shell::Result<> start(const shell::PackageInfo& package) override { return backend_->start(package); }
  shell::Window& open_window(const shell::Context& context, shell::WindowListener& listener) override {
    return backend_->open_window(context, recorder_.emplace(listener, file_));
  }
  void run_event_loop() override { backend_->run_event_loop(); }
  std::optional<std::filesystem::path> data_folder(std::string_view identifier) const override {
    return backend_->data_folder(identifier);
  }
  void notify(shell::Notification notification) override { backend_->notify(std::move(notification)); }
  Task<std::optional<std::filesystem::path>> choose_save_path(std::string suggested_name) override {
    return backend_->choose_save_path(std::move(suggested_name));
  }

 private:
  std::unique_ptr<shell::Backend> backend_;
  const char* file_;
  std::optional<Recorder> recorder_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || setenv("XDG_DATA_HOME", argv[1], true) != 0) return EXIT_FAILURE;
  std::unique_ptr<shell::Backend> backend = shell::gtk::make_backend(bench::make_driven_view);
  if (argc == 3) backend = std::make_unique<RecordingBackend>(std::move(backend), argv[2]);
  return desktop::run(*backend, std::vector<SavedServer>());
}
