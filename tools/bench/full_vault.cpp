#include "full_vault.hpp"

#include <deque>
#include <span>

#include "base/hex.hpp"
#include "client/client.hpp"
#include "config/app_context.hpp"
#include "person.hpp"
#include "vault/vault_files.hpp"
#include "wire/invite.hpp"

namespace mirelan::bench {
namespace {

constexpr const char* nicks[] = {"Alder", "Birch", "Cedar", "Hazel",  "Juniper",
                                 "Larch", "Maple", "Rowan", "Willow", "Aspen"};
constexpr const char* channels[] = {default_channel, "#ridge", "#pass", "#glacier", "#summit",
                                    "#base-camp",    "#huts",  "#gear", "#weather", "#maps"};

using Names = std::span<const char* const>;

Result<> arrive(Person& person, const char* nick) {
  TRY(person.run("create_vault", {{"nick", nick}, {"passphrase", passphrase}}));
  return person.run("connect_default");
}

// The owner admits whoever knocks at the next heartbeat.
Result<> invite_into(Names invite_only, Person& owner, Person& guest, const char* nick) {
  for (const char* channel : invite_only) {
    TRY(owner.run("set_active", {{"target", channel}}));
    TRY(owner.run("invite_channel", {{"nick", nick}}));
    TRY(guest.run("join_channel", {{"name", channel}}));
  }
  return owner.run("poll");
}

// Waits for the heartbeat that shows them, since a relay hands out only so much at a time.
Result<> await_members(Person& person, size_t members) {
  for (int beat = 0; beat < 100; ++beat) {
    TRY_ASSIGN(const auto status, person.ask<StatusSnapshot>("status"));
    if (status.names.size() == members) return ok();
    TRY(person.run("poll"));
  }
  return fail("not everyone was admitted");
}

Result<> speak_in(Names names, Person& person, size_t members) {
  for (const char* channel : names) {
    TRY(person.run("set_active", {{"target", channel}}));
    TRY(await_members(person, members));
    TRY(person.run("send_text", {{"text", short_message}}));
  }
  return person.run("disconnect");  // which sends all that is queued
}

// So many channels of as many members. Connecting is all that it takes to found the default one, or to knock on it.
Result<> hold_conversations(const FullVault& vault, size_t size) {
  const Names all = Names(channels).first(size);
  const Names invite_only = all.subspan(1);
  std::deque<Person> people;
  Person& owner = people.emplace_back(vault.data_folder(), vault.relay);
  TRY(arrive(owner, nicks[0]));
  for (const char* channel : invite_only) TRY(owner.run("create_channel", {{"name", channel}}));

  for (const char* nick : Names(nicks).first(size).subspan(1)) {
    Person& guest = people.emplace_back(vault.folder / nick, vault.relay);
    TRY(arrive(guest, nick));
    TRY(invite_into(invite_only, owner, guest, nick));
  }
  for (Person& person : people) TRY(speak_in(all, person, size));
  TRY(owner.run("connect_default"));  // and so hears them all
  // A question about a speaker's nick takes a heartbeat, and the lines that wait on it show at the next.
  for (size_t beat = 0; beat <= size; ++beat) TRY(owner.run("poll"));
  return ok();
}

}  // namespace

Result<FullVault> FullVault::make(const std::filesystem::path& folder, Effort effort) {
  TRY_ASSIGN(Child process, Child::start({RELAY_PROGRAM, "--data-dir", folder / "relay", "--listen", "127.0.0.1:0"}));
  TRY_ASSIGN(const std::string invite, process.read_line());
  TRY_ASSIGN(SavedServer relay, parse_invite(invite));
  FullVault vault{folder, std::move(relay), std::move(process)};
  TRY(hold_conversations(vault, effort == Effort::full ? std::size(nicks) : 3));
  return vault;
}

// Saying 2,000 lines would take as many saves, so they go straight to the product's writer.
Result<> FullVault::fill_history(size_t line_size) const {
  TRY_ASSIGN(const OpenedVault opened, open_vault_file(path(), SecretText(passphrase)));
  const Secret files_key = from_secret_hex(opened.plain.files_key.value()).value();
  TRY_ASSIGN(std::optional<VaultPlain> state, load_state_file(path(), files_key));
  TRY_ASSIGN(const Identity identity, restore_identity(state->identity.value(), state->storage));
  state->history.clear();
  for (size_t i = 0; i < lines; ++i) {
    std::string text = fmt::format("{} ({})", short_message, i);
    text.resize(std::max(text.size(), line_size), '.');
    state->history.push_back({.target = default_channel,
                              .nick = nicks[i % std::size(nicks)],
                              .text = std::move(text),
                              .ts = unix_now() - 60 * (lines - i),
                              .kind = "msg",
                              .pin = relay.pin});
  }
  return write_state_file(path(), files_key, identity, *state);
}

std::filesystem::path FullVault::data_folder() const { return folder / desktop::identifier; }

}  // namespace mirelan::bench
