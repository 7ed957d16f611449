/*
 * Launches programs that share one test relay, brings them online and moves messages between them
 * by polling in turn.
 */
#include "chat.hpp"

#include <algorithm>
#include <iterator>

namespace mirelan::test {

HeldSync::HeldSync(TestRelay& relay, Program& program) {
  // The script keeps its own reference to the gate, which may therefore outlive this object. Only
  // the first sync waits; later ones pass.
  relay.script([gate = gate_](const Request& request) {
    if (request.as<client_msg::Sync>() && !gate->used.test_and_set()) {
      gate->reached.count_down();
      gate->opened.wait();
    }
    return Verdict::pass();
  });
  poll = program.start("poll");
  gate_->reached.wait();
}

void HeldSync::release() {
  // Counting down twice would take the latch below zero, so the first release drops the pointer
  // and the destructor then does nothing.
  if (const auto gate = std::exchange(gate_, nullptr)) gate->opened.count_down();
}

std::unique_ptr<Program> Chat::launch(const std::string& nick) {
  return std::make_unique<Program>(home / nick, std::vector<SavedServer>{{"mirelan", relay.address(), relay.pin()}});
}

void Chat::enter(Program& program, const std::string& nick) {
  program.create_vault(nick);
  EXPECT_TRUE(program.run<bool>("prepare_session"));
  EXPECT_TRUE(program.run<bool>("connect_default"));
  program.poll();
}

Program& Chat::bob_arrives() {
  bob = launch("bob");
  enter(*bob, "bob");
  settle();
  EXPECT_EQ(bob->status().names.size(), 2U);
  return *bob;
}

void Chat::restart_ana() {
  // A plain assignment would launch the new program on the same folder before the old one had
  // ended.
  ana.reset();
  ana = launch("ana");
  ana->unlock();
}

std::vector<std::string> Chat::poll_twice(Program& program) {
  std::vector<std::string> lines = program.poll();
  std::ranges::move(program.poll(), std::back_inserter(lines));
  return lines;
}

void Chat::settle() {
  for (int beat = 0; beat < 4; ++beat) {
    ana->poll();
    bob->poll();
  }
}

}  // namespace mirelan::test
