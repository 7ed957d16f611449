#include "relay/rules/channel.hpp"

#include <algorithm>
#include <utility>

namespace mirelan::relay {
namespace {

std::vector<std::string> accounts_from(Standing lowest, const std::map<std::string, Seat>& seats) {
  std::vector<std::string> accounts;
  for (const auto& [account, seat] : seats) {
    if (seat.standing >= lowest) accounts.push_back(account);
  }
  return accounts;
}

}  // namespace

Standing Channel::standing_of(const std::string& account) const {
  const auto seat = seats.find(account);
  return seat == seats.end() ? Standing::stranger : seat->second.standing;
}

bool Channel::is_knocker(const std::string& account) const {
  const Standing standing = standing_of(account);
  return standing == Standing::waiting || standing == Standing::alone;
}

std::vector<std::string> Channel::members() const { return accounts_from(Standing::member, seats); }

std::vector<std::string> Channel::holders() const { return accounts_from(Standing::alone, seats); }

void Channel::invite(const std::string& account) {
  if (standing_of(account) < Standing::waiting) seats[account].standing = Standing::invited;
}

void Channel::decline(const std::string& account) {
  if (standing_of(account) == Standing::invited) seats[account].standing = Standing::stranger;
}

void Channel::knock(const std::string& account) {
  if (!public_ && standing_of(account) == Standing::stranger) return;
  seats[account].standing = Standing::waiting;
  add_duty(Errand::knock, account);
}

void Channel::note_held_by(const std::string& account) {
  if (!public_ || !is_knocker(account)) return;
  seats[account].standing = Standing::alone;
  add_duty(Errand::knock, account);  // its client knocks no more, but takes a Welcome for as long as it is alone
}

void Channel::leave(const std::string& account) {
  if (standing_of(account) < Standing::waiting) return;
  seats[account].standing = Standing::away;
  seats[account].backlog.reset();
  if (turn && turn->account == account) turn.reset();
  drop_knock(account);
  add_duty(Errand::departure, account);  // for one who only waited too: a Commit may have added it already
}

std::vector<Duty> Channel::take_turn(const std::string& account, LinkId link, std::optional<Errand> only, Time now) {
  const Standing standing = standing_of(account);
  if (standing < Standing::alone || (turn && now < turn->expires)) return {};

  const auto is_due = [&](const Duty& duty) {
    if (duty.account == account || (only && duty.errand != *only)) return false;
    // One who is alone has nobody to remove, and must leave the departures for the members.
    if (standing == Standing::alone) return duty.errand == Errand::knock;
    // Clients admit before they remove, so a knock has to wait for a later turn than its account's departure.
    return duty.errand == Errand::departure || !has_duty(Errand::departure, duty.account);
  };
  std::vector<Duty> due;
  for (const Duty& duty : duties) {
    if (due.size() < max_duties_per_turn && is_due(duty)) due.push_back(duty);
  }
  if (!due.empty()) turn = Turn{.account = account, .duties = due, .link = link, .expires = now + turn_length};
  return due;
}

void Channel::end_turn(const std::string& account, LinkId link) {
  if (const auto seat = seats.find(account); seat != seats.end()) seat->second.backlog.reset();
  if (!turn || turn->account != account) return;
  // On another link nothing shows that the duties ever arrived. They stay; doing one twice changes nothing.
  if (turn->link == link) complete_turn();
  turn.reset();
}

bool Channel::note_commit(const std::string& account) {
  const bool has_turn = turn && turn->account == account;
  if (has_turn && standing_of(account) == Standing::alone) hand_over_to(account);
  if (standing_of(account) != Standing::member) return false;

  seats[account].committed = ++last_step;
  seats[account].backlog.emplace();
  if (has_turn && ++turn->commits == turn->duties.size()) complete_turn();
  return true;
}

void Channel::remember(const Letter& letter, size_t limit) {
  for (auto& [account, seat] : seats) {
    if (!seat.backlog || account == letter.item.from) continue;
    if (seat.backlog->has_room(letter, limit)) {
      seat.backlog->post(letter);
    } else {
      seat.backlog.reset();
    }
  }
}

bool Channel::is_stale_welcome(const std::string& admitter, const std::string& account) const {
  const auto seat = seats.find(account);
  if (seat == seats.end()) return false;
  return has_duty(Errand::departure, account) || seat->second.removed > seats.at(admitter).committed;
}

std::vector<Letter> Channel::admit(const std::string& admitter, const std::string& account) {
  seats[account].standing = Standing::member;
  drop_knock(account);
  return std::exchange(seats[admitter].backlog, std::nullopt).value_or(Mailbox()).letters;
}

bool Channel::has_duty(Errand errand, const std::string& account) const {
  return std::ranges::any_of(duties,
                             [&](const Duty& duty) { return duty.errand == errand && duty.account == account; });
}

void Channel::add_duty(Errand errand, const std::string& account) {
  if (!has_duty(errand, account)) duties.push_back({errand, account, ++last_step});
}

void Channel::drop_knock(const std::string& account) {
  std::erase_if(duties, [&](const Duty& duty) { return duty.errand == Errand::knock && duty.account == account; });
}

void Channel::complete_turn() {
  for (const Duty& done : turn->duties) {
    std::erase_if(duties, [&](const Duty& duty) { return duty.step == done.step; });
    if (done.errand == Errand::departure) seats[done.account].removed = ++last_step;
  }
  turn.reset();
}

// One who was alone has admitted somebody, and two groups of several cannot be joined: the new one is the channel
// from here on. A former member who was the only one can still be welcomed into it. Others find their messages
// refused, which they can see, and have to leave and knock.
void Channel::hand_over_to(const std::string& account) {
  const std::vector<std::string> former = members();
  for (const std::string& member : former) {
    seats[member] = {.standing = former.size() == 1 ? Standing::waiting : Standing::away};
  }
  std::erase_if(duties, [](const Duty& duty) { return duty.errand == Errand::departure; });
  drop_knock(account);
  seats[account].standing = Standing::member;
}

}  // namespace mirelan::relay
