/*
 * Queues letters under rising serials and keeps their total size beside them. next_batch copies as
 * much of the front as fits one reply, and the letters stay until a drop by serial or by group.
 * Every removal goes through drop_if, which keeps the total in step with the list.
 */
#include "relay/rules/mailbox.hpp"

#include <algorithm>

#include "json/codec.hpp"

namespace mirelan::relay {

Letter make_letter(Subject subject, std::string group_id, MailboxItem item) {
  const size_t size = json::write(item).size() + 1;  // and its comma
  return {.subject = subject, .group_id = std::move(group_id), .item = std::move(item), .size = size};
}

void Mailbox::post(Letter letter) {
  letter.serial = ++last_serial;
  size += letter.size;
  letters.push_back(std::move(letter));
}

Batch Mailbox::next_batch(size_t room) {
  Batch batch;
  for (const Letter& letter : letters) {
    // An empty batch takes its first letter whatever the size, or a large one would block the
    // queue for good. With room for 100, letters of 60 and 50 give a batch of just the first.
    if (batch.size != 0 && batch.size + letter.size > room) break;
    // Ends the batch even when the departure is withheld. `through` stays at the item before it,
    // so dropping through that serial leaves the departure queued.
    if (letter.subject == Subject::departure) {
      if (!welcomed.contains(letter.group_id)) batch.departure = letter;
      break;
    }
    if (letter.subject == Subject::welcome) welcomed.insert(letter.group_id);
    batch.items.push_back(letter.item);
    batch.size += letter.size;
    batch.through = letter.serial;
  }
  return batch;
}

bool Mailbox::has_welcome(std::string_view group_id) const {
  return std::ranges::any_of(
      letters, [&](const Letter& letter) { return letter.subject == Subject::welcome && letter.group_id == group_id; });
}

bool Mailbox::begins_with_welcome(std::string_view group_id) const {
  const auto first = std::ranges::find(letters, group_id, &Letter::group_id);
  return first != letters.end() && first->subject == Subject::welcome;
}

bool Mailbox::has_commit(std::string_view group_id) const {
  return std::ranges::any_of(
      letters, [&](const Letter& letter) { return letter.item.kind == "commit" && letter.group_id == group_id; });
}

bool Mailbox::has_more(std::string_view group_id, uint64_t serial) const {
  return std::ranges::any_of(
      letters, [&](const Letter& letter) { return letter.serial > serial && letter.group_id == group_id; });
}

void Mailbox::drop_if(auto condition) {
  // Sizes come off first, while the letters still exist to be read.
  for (const Letter& letter : letters) {
    if (condition(letter)) size -= letter.size;
  }
  std::erase_if(letters, condition);
}

void Mailbox::drop_through(uint64_t serial) {
  drop_if([&](const Letter& letter) { return letter.serial <= serial; });
}

void Mailbox::drop_group(std::string_view group_id) {
  drop_if([&](const Letter& letter) { return letter.group_id == group_id; });
}

void Mailbox::drop_ended_openings(std::string_view group_id) {
  // Serials start at 1, so 0 matches nothing if there is no departure. With a Welcome at 3, a
  // departure at 5 and a Welcome at 7, the first two go.
  uint64_t last_departure = 0;
  for (const Letter& letter : letters) {
    if (letter.subject == Subject::departure && letter.group_id == group_id) last_departure = letter.serial;
  }
  drop_if([&](const Letter& letter) {
    return letter.subject != Subject::message && letter.group_id == group_id && letter.serial <= last_departure;
  });
}

}  // namespace mirelan::relay
