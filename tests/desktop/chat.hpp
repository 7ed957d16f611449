// Programs that talk to each other through a real relay.
#pragma once

#include <latch>

#include "program.hpp"
#include "support/temp_dir.hpp"
#include "support/test_relay.hpp"
#include "vault/paths.hpp"

namespace mirelan::test {

// Keeps the next sync request at the relay, and with it the Client of whoever polls, until it is released.
class HeldSync {
 public:
  // Answers once the program is stuck.
  HeldSync(TestRelay& relay, Program& program);
  ~HeldSync() { release(); }

  void release();
  std::future<Reply> poll;

 private:
  struct Gate {
    std::atomic_flag used;
    std::latch reached{1};
    std::latch opened{1};
  };

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

class Chat : public testing::Test {
 protected:
  // Ana is in "#mirelan", alone, with nothing left to poll.
  Chat() { enter(*ana, "ana"); }

  std::unique_ptr<Program> launch(const std::string& nick);
  // Bob joins her, and both have nothing left to poll.
  Program& bob_arrives();
  // Ends Ana's program if it still runs, starts it again and unlocks it, without connecting.
  void restart_ana();
  // Lets both run enough heartbeats for a few messages, or an admission, to get across.
  void settle();
  // The lines of two heartbeats: a new speaker's first line waits a heartbeat for the relay's word on its nick.
  static std::vector<std::string> poll_twice(Program& program);

  fs::path anas_state_file() const { return state_file_path(home / "ana/mirelan.vault"); }

  TempDir home;
  TestRelay relay;
  std::unique_ptr<Program> ana = launch("ana");
  std::unique_ptr<Program> bob;

 private:
  static void enter(Program& program, const std::string& nick);
};

}  // namespace mirelan::test
