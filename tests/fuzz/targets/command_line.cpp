// Lines that two people type into real clients. Three of them mean something else: "+" connects to the relay, ">" gives
// the other person the turn, and an empty one is a heartbeat.
#include <array>

#include "fuzz/lines.hpp"
#include "fuzz/target.hpp"
#include "fuzz/user.hpp"

namespace mirelan::fuzz {

std::vector<Bytes> seeds() {
  return texts({
      "/help\n/names\n/whois\n/whois bob\n/fingerprint\n/topic\n/nick Anna\nhello\n/go #lobby\n",
      "/verify bob " + in_groups_of_four(std::string(128, 'a')) + "\n/whois bob\n/what\n",
      "+\nhello\n/me waves\n/topic news\n/create den\n/msg #mirelan back\n\n/part\n/quit\n",
      "+\n>\n+\n/query ann\nhi\n\n>\n\n/msg bob hi\n/part bob\n",
      "+\n>\n+\n/create #den\n/invite ann\n>\n/join #den\n>\n\n>\n\n/names\n/part #den\n>\n\n",
  });
}

bool run(ByteView input) {
  constexpr size_t max_lines = 40;
  constexpr std::array nicks{"ann", "bob"};
  // Each is made when it is first needed, since most inputs need neither the relay nor the second person.
  std::optional<test::TestRelay> relay;
  std::array<std::optional<User>, nicks.size()> users;
  size_t turn = 0;
  bool all_succeeded = true;
  const std::vector<std::string_view> lines = lines_of(input);
  for (const std::string_view line : std::span(lines).first(std::min(lines.size(), max_lines))) {
    User& user = users[turn] ? *users[turn] : users[turn].emplace(nicks[turn]);
    if (line == ">") {
      turn = 1 - turn;
    } else if (line == "+") {
      all_succeeded &= user.connect(relay ? *relay : relay.emplace());
    } else {
      all_succeeded &= line.empty() ? user.heartbeat() : user.type(line);
    }
    const StatusSnapshot status = user.status();
    expect(check_nick(status.nick).has_value(), "the own nick is a valid one");
    for (const std::string& channel : status.channels) expect(check_channel(channel).has_value(), "so is a channel");
  }
  return all_succeeded;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate_lines(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
