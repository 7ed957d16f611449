/*
 * Puts people on one test relay and moves them by hand, so that a test decides when anything
 * happens. What a person types is followed by `settle`, which beats hearts until the relay has no
 * new traffic of three kinds. Arrivals, gatherings and the probes of `can_talk` all end in it
 * before anything is read. People and impostors are kept in deques because adding to the end
 * leaves earlier references valid, and tests hold such references for their whole length.
 */
#include "scene.hpp"

#include <fmt/format.h>

#include "base/hex.hpp"

namespace mirelan::test {

Person& Scene::person(std::string_view nick, ClientServices services) {
  return people_.emplace_back(nick, std::move(services));
}

Person& Scene::arrive(std::string_view nick, ClientServices services) {
  Person& newcomer = person(nick, std::move(services));
  newcomer.connect(relay);
  settle();
  return newcomer;
}

std::pair<Person&, Person&> Scene::arrive_in_order(const std::string& lower, const std::string& higher) {
  Person* low = &person("one");
  // Account ids are not known before the two exist, so both start with a makeshift nick. The swap
  // comes before the renaming, which gives `lower` to the smaller id whichever of the two was made
  // first.
  Person* high = &person("other");
  if (high->account() < low->account()) std::swap(low, high);
  low->type("/nick " + lower);
  high->type("/nick " + higher);
  low->connect(relay);
  high->connect(relay);
  settle();
  return {*low, *high};
}

Lines kinds_sent(const TestRelay& relay, const std::string& account) {
  Lines kinds;
  for (const Request& request : relay.requests(account)) {
    const std::string text = write_client_msg(request.message);
    // The kind is the first string value in the text. In `{"k":"sync"}` the colon is at 4, so the
    // value starts at 6 and ends before the quote at 10.
    const size_t start = text.find(":\"") + 2;
    kinds.push_back(text.substr(start, text.find('"', start) - start));
  }
  return kinds;
}

Impostor& Scene::infiltrate() {
  Impostor& impostor = impostors_.emplace_back(relay);
  impostor.enter_default_channel([&] { settle(); });
  return impostor;
}

void Scene::settle() {
  // The longest silence: one round to notice a lost link, one to get it back, one for a knock to be answered.
  constexpr int quiet_rounds = 3;
  // A question about a nick is a heartbeat's one request, and may let lines through.
  const auto passed = [&] {
    // Covers and typing notices are left out: an idle beat still sends a cover, so counting them
    // would mean that no round is ever quiet.
    return relay.sent<client_msg::Fanout>().size() + relay.sent<client_msg::Direct>().size() +
           relay.sent<client_msg::LookupNick>().size();
  };
  for (int round = 0, quiet = 0; quiet < quiet_rounds; ++round) {
    if (round == 100) throw std::runtime_error("the scene does not settle");
    const size_t before = passed();
    for (Person& someone : people_) someone.beat();
    // Traffic starts the count again. If only round 0 passes something, rounds 1 to 3 raise
    // `quiet` to 3 and the loop ends after four rounds.
    quiet = passed() == before ? quiet + 1 : 0;
  }
}

void Scene::gather(const std::string& channel, Person& host, const People& guests) {
  host.type("/create " + channel);
  for (Person& guest : guests) {
    host.type("/invite " + guest.nick());
    guest.type("/join " + channel);
  }
  settle();
}

testing::AssertionResult Scene::can_talk(const std::string& channel, const People& members) {
  Lines said;
  for (Person& member : members) {
    // The number is never used twice in a scene, so a line left from an earlier probe cannot pass
    // for this one.
    const std::string text = fmt::format("probe {}", ++probes_);
    member.type(fmt::format("/msg {} {}", channel, text));
    said.push_back(fmt::format("<{}> {}", member.nick(), text));
  }
  settle();
  for (const Person& member : members) {
    const Lines log = member.log(channel);
    // A superset is enough, since the log also holds older lines. The member's own probe has to be
    // there too.
    if (!testing::Value(log, testing::IsSupersetOf(said))) {
      return testing::AssertionFailure() << member.nick() << " has only " << testing::PrintToString(log);
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult Scene::can_talk(Person& one, Person& other) {
  const testing::AssertionResult there = reaches(one, other);
  return there ? reaches(other, one) : there;
}

testing::AssertionResult Scene::reaches(Person& from, Person& to) {
  const std::string text = fmt::format("probe {}", ++probes_);
  from->set_active(to.nick());
  from.type(text);
  settle();
  if (to.last_line(from.nick()).ends_with("> " + text)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << to.nick() << " has only " << testing::PrintToString(to.log(from.nick()));
}

std::string Scene::channel_id(std::string_view name) const { return to_hex(channel_group_id_v2(relay.pin(), name)); }

std::string Scene::query_id(const Person& one, const Person& other) const {
  return to_hex(dm_group_id_v2(relay.pin(), one.account(), other.account()));
}

void SceneInMode::feign_departure(const Person& member, const std::string& group_id, const Person& leaver) {
  const GroupAccounts departure{group_id, {leaver.account()}};
  // Captured by value, because the relay runs this after the function has returned.
  const auto add_it = [=](ServerMsg& reply) { std::get<server_msg::Snapshot>(reply).parts.push_back(departure); };
  // Both modes are prepared, though a member uses one. A snapshot keeps its real parts and gains
  // this one, while a fetched answer is replaced whole.
  relay.once<client_msg::Sync>(Verdict::rewrite(add_it), member.account());
  relay.once<client_msg::FetchParts>(Verdict::answer({server_msg::Parts{group_id, departure.accounts}}),
                                     member.account());
}

}  // namespace mirelan::test
