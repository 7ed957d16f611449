// What waits for one account, in the order in which it reached the relay. Handing a letter out does not remove it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "wire/records.hpp"

namespace mirelan::relay {

// A query's departure travels as a letter, so that it keeps its place before the Welcome that reopens the query.
enum class Subject { message, welcome, departure };
BOOST_DESCRIBE_ENUM(Subject, message, welcome, departure)

struct Letter {
  Subject subject = Subject::message;
  std::string group_id;  // empty when it belongs to no conversation that the relay knows
  MailboxItem item;      // of a departure, only `from`
  size_t size = 0;       // of the item in a reply
  uint64_t serial = 0;
};
BOOST_DESCRIBE_STRUCT(Letter, (), (subject, group_id, item, size, serial))

Letter make_letter(Subject subject, std::string group_id, MailboxItem item);

// The front of a mailbox: as much as one reply takes.
struct Batch {
  std::vector<MailboxItem> items;
  size_t size = 0;
  uint64_t through = 0;             // the serial of the last item
  std::optional<Letter> departure;  // what follows the items, and ends the batch
};

struct Mailbox {
  std::vector<Letter> letters;
  size_t size = 0;
  uint64_t last_serial = 0;
  // The groups whose Welcome went out since the client last finished a round. It would not apply their departures.
  std::set<std::string> welcomed;

  static constexpr std::string_view defaults_from = "welcomed";

  bool has_room(const Letter& letter, size_t limit) const { return size + letter.size <= limit; }
  void post(Letter letter);

  // Stays within `room`, unless the first letter alone is larger.
  Batch next_batch(size_t room);

  bool has_welcome(std::string_view group_id) const;
  bool begins_with_welcome(std::string_view group_id) const;  // among this group's letters
  bool has_commit(std::string_view group_id) const;
  // Whether anything of this group lies behind the letter `serial`.
  bool has_more(std::string_view group_id, uint64_t serial) const;

  void drop_through(uint64_t serial);
  void drop_group(std::string_view group_id);
  // Drops a query's departures, and the Welcomes to the groups that they ended.
  void drop_ended_openings(std::string_view group_id);

 private:
  void drop_if(auto condition);
};
BOOST_DESCRIBE_STRUCT(Mailbox, (), (letters, size, last_serial, welcomed))

}  // namespace mirelan::relay
