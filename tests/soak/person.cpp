#include "person.hpp"

#include <algorithm>

#include "client/targets.hpp"

namespace mirelan::soak {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr size_t max_attempts = 1'000;

bool lists(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::vector<std::string> channels_of(size_t relay) {
  std::vector<std::string> channels{default_channel};
  for (const Founding& founding : foundings[relay]) channels.emplace_back(founding.channel);
  return channels;
}

bool founds(size_t person, size_t relay, std::string_view channel) {
  return std::ranges::any_of(foundings[relay], [&](const Founding& founding) {
    return founding.founder == person && channel == founding.channel;
  });
}

Bytes file_content(const std::string& name) {
  std::seed_seq seed(name.begin(), name.end());
  std::mt19937 random(seed);
  Bytes content(1 + random() % (random() % 4 == 0 ? 600'000 : 10'000));
  std::ranges::generate(content, [&] { return static_cast<uint8_t>(random()); });
  content.front() = 0;  // or it might pass for a program, and be blocked
  return content;
}

Person::Person(size_t number, uint64_t seed, std::deque<Desk>& everybody)
    : number_(number), random_(seed * nicks.size() + number), everybody_(everybody), desk_(everybody[number]) {}

void Person::live(const Workload& work, const std::stop_token& stop) {
  for (const Step step : shuffled_steps(work)) {
    if (stop.stop_requested()) return;
    take(step);
  }
  // The last round finds the link that the last fault has cut.
  for (bool more = true; more;) {
    more = desk_.expects_faults();
    try {
      desk_.provoke_faults();
    } catch (const Desk::Interrupted&) {
      recover();
    }
  }
}

// A heartbeat sends one message at most, so there have to be more of those for the queue to run empty now and then.
std::vector<Person::Step> Person::shuffled_steps(const Workload& work) {
  const std::pair<Step, size_t> totals[] = {
      {Step::talk, work.messages}, {Step::beat, work.messages * 3 / 2 + work.moves},
      {Step::move, work.moves},    {Step::visit, work.visits},
      {Step::cut, work.cuts},      {Step::kill, work.kills}};
  std::vector<Step> steps;
  for (const auto& [step, total] : totals) steps.insert(steps.end(), (total + number_) / nicks.size(), step);
  std::ranges::shuffle(steps, random_);
  return steps;
}

// A move that was interrupted is left as it is, since a user need not try again. A message is written in the end.
void Person::take(Step step) {
  if (step == Step::cut) return desk_.plan(Cut{.whole_frames = below(24), .bytes = 1 + below(Cut::max_bytes)});
  if (step == Step::kill) {
    const Kill in_a_save{.saves = 1 + below(6), .delay = microseconds(below(500))};
    const Kill at_any_time{.saves = below(6), .delay = microseconds(below(30'000))};
    return desk_.plan(below(2) == 0 ? in_a_save : at_any_time);
  }
  for (size_t attempt = 0; attempt < max_attempts; ++attempt) {
    try {
      if (step == Step::move) return move();
      if (step == Step::visit) return visit();
      if (step == Step::talk && try_to_talk()) return;
      desk_.beat();
    } catch (const Desk::Interrupted&) {
      recover();
    }
    if (step != Step::talk) return;
  }
  require(false, "{} finds nobody to talk to", desk_.nick());
}

// Some stay away for a while, and come back to a full mailbox.
void Person::recover() {
  if (below(10) == 0) std::this_thread::sleep_for(milliseconds(below(1'000)));
  for (size_t attempt = 0; attempt < max_attempts; ++attempt) {
    try {
      return desk_.recover(random_());
    } catch (const Desk::Interrupted&) {
      continue;
    }
  }
  require(false, "{} cannot get back to the relay", desk_.nick());
}

// Nobody talks to an empty room.
bool Person::try_to_talk() {
  const std::string target = pick_target();
  if (!is_channel(target) && desk_.look_at(target).names.size() < 2) desk_.type("/query " + target);
  if (desk_.look_at(target).names.size() < 2) return false;
  if (below(30) != 0) {
    say_something();
  } else {
    const std::string name = fmt::format("{}-{}.bin", desk_.nick(), ++serial_);
    desk_.send_file(name, file_content(name));
  }
  return true;
}

std::string Person::say_something() {
  std::string text = fmt::format("{}-{} {}", desk_.nick(), ++serial_, std::string(Witness::min_text_size, '.'));
  desk_.type(text);
  return text;
}

// Half of those who leave come straight back. Only one ever leaves the default channel, and only while others are
// there, and always comes straight back: whoever knocks there while no member is online begins it anew, by design, and
// leaves the others behind.
void Person::move() {
  const std::string target = pick_target();
  const bool is_default = target == default_channel;
  if (founds(number_, desk_.relay(), target) || (is_default && (number_ + 1 != nicks.size() || !has_company()))) {
    return move();
  }

  const StatusSnapshot status = desk_.look_at(target);
  const bool leaves = lists(status.channels, target) || lists(status.queries, target);
  const bool enters = !leaves || is_default || below(2) == 0;
  if (leaves) desk_.type("/part");
  if (enters) desk_.type((is_channel(target) ? "/join " : "/query ") + target);
}

// Whoever waits to be let into the default channel stays, for the same reason: the client knocks there again on
// coming back. The other relay may be reached at any of its addresses.
void Person::visit() {
  if (!desk_.look_at(default_channel).epoch) return;
  const size_t relay = (desk_.relay() + 1) % relay_names.size();
  desk_.visit(relay, below(desk_.ways(relay)));
}

bool Person::has_company() const {
  const auto is_here = [&](const Desk& other) { return &other != &desk_ && other.relay() == desk_.relay(); };
  return std::ranges::count_if(everybody_, is_here) >= 2;
}

// Among the channels of the relay that the person is on.
std::string Person::pick_target() {
  const std::vector<std::string> channels = channels_of(desk_.relay());
  if (below(3) != 0) return channels[below(channels.size())];
  return nicks[(number_ + 1 + below(nicks.size() - 1)) % nicks.size()];
}

}  // namespace mirelan::soak
