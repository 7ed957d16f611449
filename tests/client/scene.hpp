// The fixture: one relay and the people who use it. Nobody does anything until the test or `settle` has them do it.
#pragma once

#include <deque>
#include <functional>

#include <gmock/gmock.h>

#include "impostor.hpp"
#include "person.hpp"
#include "support/results.hpp"

namespace mirelan::test {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing::UnorderedElementsAre;

using People = std::vector<std::reference_wrapper<Person>>;

// The kinds of the requests that the relay had from an account since it last forgot them.
Lines kinds_sent(const TestRelay& relay, const std::string& account);

inline constexpr char link_lost[] = "status: connection lost, reconnecting";
inline constexpr char waiting_line[] = "sys: waiting for a keyholder to admit you";
inline constexpr char undelivered_line[] = "fail: message was not delivered";

class Scene : public testing::Test {
 protected:
  explicit Scene(RelayMode mode = RelayMode::sync) : relay(mode) {}

  // Someone with a new vault. Who arrives has also connected and been let into "#mirelan".
  Person& person(std::string_view nick, ClientServices services = {});
  Person& arrive(std::string_view nick, ClientServices services = {});
  // Two who have arrived, in the order of their account ids.
  std::pair<Person&, Person&> arrive_in_order(const std::string& lower, const std::string& higher);
  // Somebody whom the people in "#mirelan" have admitted without suspicion.
  Impostor& infiltrate();

  // Beats everyone's heartbeat in turn until nothing more passes between them.
  void settle();
  // The host creates the channel, and each guest is invited and joins. All then have it in view.
  void gather(const std::string& channel, Person& host, const People& guests);

  // Whether a line from each reaches all the others, in a channel or in the query that two have under their nicks.
  testing::AssertionResult can_talk(const std::string& channel, const People& members);
  testing::AssertionResult can_talk(Person& one, Person& other);

  // Group ids as the relay knows them.
  std::string channel_id(std::string_view name) const;
  std::string query_id(const Person& one, const Person& other) const;

  TestRelay relay;

 private:
  testing::AssertionResult reaches(Person& from, Person& to);

  std::deque<Person> people_;
  std::deque<Impostor> impostors_;
  int probes_ = 0;
};

// For what has to hold with a relay that sends snapshots and with one that does not.
class SceneInMode : public Scene, public testing::WithParamInterface<RelayMode> {
 protected:
  SceneInMode() : Scene(GetParam()) {}

  // The member's next step is told that somebody has left a group. In fetch mode it has to be the member's only one.
  void feign_departure(const Person& member, const std::string& group_id, const Person& leaver);
};

#define RUN_IN_BOTH_MODES(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(RelayMode::sync, RelayMode::fetch), \
                           [](const auto& info) { return info.param == RelayMode::sync ? "sync" : "fetch"; })

}  // namespace mirelan::test
