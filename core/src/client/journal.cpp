#include "client/journal.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "crypto/hash.hpp"
#include "json/codec.hpp"

namespace mirelan {
namespace {

constexpr std::string_view journal_key = "client/journal";

// A relay repeats its last batch, and a frame holds about 150 of the shortest messages.
constexpr size_t remembered_pushes = 256;
constexpr size_t push_digest_size = 12;

template <class Entry>
Entry* first_of(std::vector<Entry>& entries, std::string_view pin) {
  const auto found = std::ranges::find(entries, pin, &Entry::pin);
  return found == entries.end() ? nullptr : &*found;
}

template <class Entry>
void remove_entry(std::vector<Entry>& entries, const Entry* entry) {
  entries.erase(entries.begin() + (entry - entries.data()));
}

}  // namespace

bool Journal::is_repeat(std::string_view blob) {
  const Bytes hash = crypto::sha256(bytes_of(blob));
  std::string digest = to_base64(ByteView(hash).first(push_digest_size));
  if (std::ranges::find(recent_pushes, digest) != recent_pushes.end()) return true;
  recent_pushes.push_back(std::move(digest));
  if (recent_pushes.size() > remembered_pushes) recent_pushes.pop_front();
  return false;
}

Announcement* Journal::next_announcement(std::string_view pin) { return first_of(announcements, pin); }
Departure* Journal::next_departure(std::string_view pin) { return first_of(departures, pin); }
void Journal::remove(const Announcement* sent) { remove_entry(announcements, sent); }
void Journal::remove(const Departure* sent) { remove_entry(departures, sent); }

std::optional<size_t> Journal::next_file(std::string_view pin) const {
  const auto file = std::ranges::find(awaited_files, pin, &AwaitedFile::pin);
  if (file == awaited_files.end()) return std::nullopt;
  return file - awaited_files.begin();
}

void Journal::rename(std::string_view pin, const std::string& from, const std::string& to) {
  const auto move = [&](const auto& entry_pin, std::string& conversation) {
    if (entry_pin == pin && conversation == from) conversation = to;
  };
  awaited_claims.rename(pin, from, to);
  for (AwaitedFile& file : awaited_files) move(file.pin, file.conversation);
  for (Departure& departure : departures) move(departure.pin, departure.conversation);
}

void Journal::forget(std::string_view pin, std::string_view conversation) {
  std::erase_if(awaited_files,
                [&](const AwaitedFile& file) { return file.pin == pin && file.conversation == conversation; });
  awaited_claims.forget(pin, std::string(conversation));
}

void Journal::forget_peer(std::string_view pin, std::string_view account) {
  std::erase_if(awaited_files, [&](const AwaitedFile& file) { return file.pin == pin && file.sender == account; });
  awaited_claims.forget_account(pin, account);
}

Result<Journal> load_journal(const mls::KeyStore& store) {
  const Secret* stored = store.get(bytes_of(journal_key));
  if (!stored) return Journal();
  return json::read<Journal>(stored->view());
}

void store_journal(mls::KeyStore& store, const Journal& journal) {
  store.put(bytes_of(journal_key), json::write_secret(journal));
}

}  // namespace mirelan
