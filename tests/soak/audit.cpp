#include "audit.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <span>

#include "base/hex.hpp"

namespace mirelan::soak {
namespace {

using Kind = Posting::Kind;
using Postings = std::vector<const Posting*>;

bool is_chat(const HistoryLine& line) { return line.kind == "msg" || line.kind == "file"; }
bool is_unreadable(const HistoryLine& line) { return line.kind == "fail" && line.text.starts_with("decrypt failed"); }

// From one checkpoint on the relay to the next. The last has no end, as nothing is left to happen.
struct Stretch {
  std::span<const HistoryLine> lines;
  Moment from = 0;
  Moment until = never;
};

std::vector<Stretch> stretches_of(const Participant& person) {
  const std::span lines = person.diary.lines;
  std::vector<Stretch> stretches;
  Checkpoint last;
  for (const Checkpoint& next : person.diary.checkpoints) {
    if (next.relay != person.relay) continue;
    stretches.push_back({lines.first(next.lines).subspan(last.lines), last.moment, next.moment});
    last = next;
  }
  stretches.push_back({lines.subspan(last.lines), last.moment});
  return stretches;
}

bool is_on(const Participant& person, const HistoryLine& line) { return line.pin == person.pin; }

// The line that a client writes as it forgets a conversation that the user left.
bool is_departure(const HistoryLine& line) { return line.kind == "sys" && line.nick == "*" && line.text == "left"; }

// Faults give no cause for any other warning or failure.
void check_kinds_of_lines(const Participant& person) {
  for (const HistoryLine& line : person.diary.lines) {
    if (!is_on(person, line)) continue;
    const bool belongs =
        person.group_ids.contains(line.target) && (is_chat(line) || is_unreadable(line) || is_report(line));
    const bool is_harmless = line.text == "connection lost, reconnecting" ||
                             line.text.starts_with("could not reconnect: ") || line.text.ends_with(no_key_package);
    require(belongs || line.kind == "sys" || is_harmless, "{} saw: {}", person.nick, describe(line));
  }
}

class Audit {
 public:
  Audit(const std::vector<Participant>& people, const Testimony& testimony) : people_(people), testimony_(testimony) {}

  // The readers go first, since only they can tell which text a ciphertext held.
  Tally run() {
    for (const Participant& reader : people_) {
      check_kinds_of_lines(reader);
      for (const auto& [target, group_id] : reader.group_ids) check_reading(reader, target, to_hex(group_id));
    }
    for (const Participant& writer : people_) {
      for (const auto& [target, group_id] : writer.group_ids) check_writing(writer, target, to_hex(group_id));
    }
    tally_.commits = std::ranges::count(testimony_.postings, Kind::commit, &Posting::kind);
    return tally_;
  }

 private:
  // A reader has one line for each message that it is owed, in good time, and no other. The lines of each sender keep
  // the order in which the relay took that sender's messages; between senders a conversation keeps no order.
  void check_reading(const Participant& reader, const std::string& target, const std::string& group) {
    const Owed due = owed_to(reader, group);
    std::map<std::string, std::deque<const Posting*>> owed;  // by sender
    for (const Posting* message : due.messages) owed[message->from].push_back(message);
    for (const Stretch& stretch : stretches_of(reader)) {
      for (const HistoryLine& line : stretch.lines) {
        if (!is_on(reader, line) || line.target != target) continue;
        if (is_departure(line)) {
          drop_what_waited(owed, due.droppable, reader.diary.shown_by[&line - reader.diary.lines.data()]);
          continue;
        }
        if (line.nick == reader.nick) continue;
        if (!is_chat(line) && !is_unreadable(line)) continue;
        std::deque<const Posting*>* next = owed_for(reader, line, owed);
        require(next && !next->empty(), "{} saw a line too many: {}", reader.nick, describe(line));
        check_line(reader, line, *next->front());
        next->pop_front();
      }
      for (const auto& [sender, rest] : owed) {
        if (rest.empty()) continue;
        require(stretch.until < rest.front()->received(reader.account), "{} was never shown the message of @{} in {}",
                reader.nick, rest.front()->arrived, target);
      }
    }
  }

  // The user has left, at the latest by the moment given. What waited from each sender then went with the conversation.
  void drop_what_waited(std::map<std::string, std::deque<const Posting*>>& owed,
                        const std::map<const Posting*, Moment>& droppable, Moment by) {
    for (auto& [sender, rest] : owed) {
      for (; !rest.empty(); rest.pop_front()) {
        const auto found = droppable.find(rest.front());
        if (found == droppable.end() || found->second > by) break;
        ++tally_.dropped;
      }
    }
  }

  // The messages still owed from the sender that the line names. A line that cannot be read names nobody, and stands
  // for the earliest next message of a sender that crossed a Commit. Any other is compared with the earliest next
  // message of all, which it fails.
  std::deque<const Posting*>* owed_for(const Participant& reader, const HistoryLine& line,
                                       std::map<std::string, std::deque<const Posting*>>& owed) {
    if (!is_unreadable(line)) {
      const auto sender = std::ranges::find(people_, line.nick, &Participant::nick);
      if (sender != people_.end()) return &owed[sender->account];
    }
    std::deque<const Posting*>* earliest = nullptr;
    std::deque<const Posting*>* crossed = nullptr;
    const auto is_before = [](const auto* queue, const auto& rest) {
      return !queue || rest.front()->arrived < queue->front()->arrived;
    };
    for (auto& [sender, rest] : owed) {
      if (rest.empty()) continue;
      if (is_before(earliest, rest)) earliest = &rest;
      if (is_before(crossed, rest) && crossed_a_commit(*rest.front(), reader.account)) crossed = &rest;
    }
    return is_unreadable(line) && crossed ? crossed : earliest;
  }

  void check_line(const Participant& reader, const HistoryLine& line, const Posting& message) {
    if (is_unreadable(line)) {
      require(crossed_a_commit(message, reader.account), "the message of @{} crossed no Commit, yet {} saw: {}",
              message.arrived, reader.nick, describe(line));
      crossed_.insert(&message);
      ++tally_.lines_failed;
      return;
    }
    const std::string& sender = std::ranges::find(people_, message.from, &Participant::account)->nick;
    const std::string& as_others_saw_it = texts_.try_emplace(&message, line.text).first->second;
    require(line.nick == sender && line.text == as_others_saw_it, "in place of {}'s message of @{}, {} saw: {}", sender,
            message.arrived, reader.nick, describe(line));
    ++tally_.lines_shown;
  }

  struct Owed {
    Postings messages;
    // Those that the reader's leaving may have dropped, by the moment of the leave.
    std::map<const Posting*, Moment> droppable;
  };

  // The others' messages of all its stays. Whoever leaves gives up those that it had not come to yet, and those that
  // its client still held back: a line waits while the relay has not yet told the reader who holds its sender's nick,
  // and the sender's later lines wait behind it. A farewell makes a line only if it cannot be read.
  Owed owed_to(const Participant& reader, const std::string& group) const {
    const std::string& account = reader.account;
    std::set<const Posting*> owed;
    std::set<const Posting*> firm;
    std::map<const Posting*, Moment> droppable;
    for (const Stay& stay : testimony_.stays) {
      if (stay.account != account || stay.group != group) continue;
      Postings during = messages_between(stay.from, stay.until, group);
      std::erase_if(during, [&](const Posting* message) { return message->from == account; });
      while (stay.until != never && !during.empty() && during.back()->received(account) == never) during.pop_back();
      std::set<std::string> held_back;  // senders
      for (const Posting* message : during) {
        owed.insert(message);
        if (stay.until != never && (held_back.contains(message->from) || may_wait(reader, *message))) {
          held_back.insert(message->from);
          droppable[message] = std::max(droppable[message], stay.until);
        } else {
          firm.insert(message);
        }
      }
    }
    std::erase_if(owed, [&](const Posting* message) {
      return message->kind == Kind::farewell && !crossed_a_commit(*message, account);
    });
    for (const Posting* message : firm) droppable.erase(message);
    return {{owed.begin(), owed.end()}, std::move(droppable)};
  }

  // Whether the message reached the reader before its client could name the sender: the client shows a sender's
  // nick bare once the relay has confirmed it, and saves that with the line.
  bool may_wait(const Participant& reader, const Posting& message) const {
    const auto sender = std::ranges::find(people_, message.from, &Participant::account);
    if (sender == people_.end()) return false;
    const Moment received = message.received(reader.account);
    const Lines& lines = reader.diary.lines;
    for (size_t index = 0; index < lines.size() && reader.diary.shown_by[index] < received; ++index) {
      if (is_on(reader, lines[index]) && lines[index].nick == sender->nick) return false;
    }
    return true;
  }

  // Those that the relay took after the first moment and up to the second.
  Postings messages_between(Moment from, Moment until, const std::string& group) const {
    Postings found;
    auto posting = std::ranges::upper_bound(testimony_.postings, from, {}, &Posting::arrived);
    for (; posting != testimony_.postings.end() && posting->arrived <= until; ++posting) {
      const bool is_message = posting->kind == Kind::message || posting->kind == Kind::farewell;
      if (is_message && posting->accepted && posting->group == group) found.push_back(&*posting);
    }
    return found;
  }

  // Another member ended the message's epoch, which the sender could not know, before the reader could have the
  // message: the Commit reached the relay first, or the reader made it while the message lay in its mailbox.
  bool crossed_a_commit(const Posting& message, const std::string& reader) const {
    const Moment read = message.received(reader);
    return std::ranges::any_of(testimony_.postings, [&](const Posting& change) {
      if (change.group != message.group || !change.accepted || change.from == message.from) return false;
      const bool came_first = change.arrived < (change.from == reader ? read : message.arrived);
      const bool unknown =
          change.received(message.from) > message.arrived && !left(message.from, change, message.arrived);
      if (testimony_.channels.contains(message.group)) {
        return change.kind == Kind::commit && change.epoch == message.epoch && came_first && unknown;
      }
      // A query's Commit begins a new group, which the peer hears of by a Welcome and which ends when its opener
      // leaves.
      return change.kind == Kind::welcome && came_first && unknown && !left(reader, change, read);
    });
  }

  // Whether the account left the posting's group after the posting and before the moment.
  bool left(const std::string& account, const Posting& after, Moment before) const {
    return std::ranges::any_of(testimony_.leaves, [&](const Leave& leave) {
      return leave.account == account && leave.group == after.group && after.arrived < leave.moment &&
             leave.moment < before;
    });
  }

  // A report does not say which message it is about, so they are counted stretch by stretch.
  void check_writing(const Participant& writer, const std::string& target, const std::string& group) {
    for (const Stretch& stretch : stretches_of(writer)) {
      std::vector<std::string> written;
      size_t reports = 0;
      for (const HistoryLine& line : stretch.lines) {
        if (!is_on(writer, line) || line.target != target) continue;
        if (is_report(line)) ++reports;
        if (is_chat(line) && line.nick == writer.nick) written.push_back(line.text);
        if (line.kind == "file" && line.nick == writer.nick) ++tally_.files;
      }
      Postings taken = messages_between(stretch.from, stretch.until, group);
      std::erase_if(taken, [&](const Posting* message) {
        return message->from != writer.account || message->kind == Kind::farewell;
      });

      const std::string where = fmt::format("{} in {} after @{}", writer.nick, target, stretch.from);
      check_order(written, taken, where);
      check_reports(written.size(), taken, reports, where);
    }
  }

  // What the readers saw is what was written, once each and in that order.
  void check_order(const std::vector<std::string>& written, const Postings& taken, const std::string& where) {
    auto rest = written.begin();
    for (const Posting* message : taken) {
      const auto text = texts_.find(message);
      if (text != texts_.end()) rest = std::find(rest, written.end(), text->second);
      require(rest != written.end(), "{}: the message of @{} is repeated or out of order", where, message->arrived);
      ++rest;
      ++(crossed_.contains(message) ? tally_.crossed : text != texts_.end() ? tally_.shown : tally_.unheard);
    }
  }

  // Each message that the relay did not take is reported. One that it took may be too, if its reply was lost.
  void check_reports(size_t written, const Postings& taken, size_t reports, const std::string& where) {
    const size_t lost = written - taken.size();
    const size_t in_doubt = std::ranges::count(taken, false, &Posting::answered);
    require(reports >= lost && reports <= lost + in_doubt, "{}: {} messages were lost, {} in doubt and {} reported",
            where, lost, in_doubt, reports);
    tally_.written += written;
    tally_.undelivered += lost;
    tally_.reported_anyway += reports - lost;
  }

  const std::vector<Participant>& people_;
  const Testimony& testimony_;
  std::map<const Posting*, std::string> texts_;
  std::set<const Posting*> crossed_;
  Tally tally_;
};

}  // namespace

Tally audit(const std::vector<Participant>& people, const Testimony& testimony) {
  return Audit(people, testimony).run();
}

}  // namespace mirelan::soak
