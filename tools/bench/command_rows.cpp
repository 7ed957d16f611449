#include <sys/resource.h>

#include "attachment/sealing.hpp"
#include "bare_link.hpp"
#include "base/base64.hpp"
#include "client/client.hpp"
#include "crypto/argon2.hpp"
#include "crypto/random.hpp"
#include "os/files.hpp"
#include "os/heap.hpp"
#include "person.hpp"
#include "rows.hpp"
#include "vault/envelope.hpp"
#include "vault/local_file.hpp"
#include "vault/paths.hpp"
#include "wire/padding.hpp"

namespace mirelan::bench {
namespace {

// What this process has sent towards any disk, as the kernel counts it.
double bytes_written() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return 512 * static_cast<double>(usage.ru_oublock);
}

Result<> send_text(Person& owner) { return owner.run("send_text", {{"text", short_message}}); }

// After a message, one heartbeat sends it and the next the end of typing.
Result<> become_idle(Person& owner) {
  TRY(owner.run("poll"));
  return owner.run("poll");
}

// A command answers with success even when all that it did was to say why it could do nothing.
Result<> expect_full_history(Person& owner, std::string_view last_kind) {
  TRY_ASSIGN(const auto lines, owner.ask<std::vector<HistoryLine>>("history", {{"target", default_channel}}));
  if (lines.size() != FullVault::lines) return fail("the history has {} lines", lines.size());
  if (lines.back().kind != last_kind) return fail("the history ends with \"{}\"", lines.back().text);
  return ok();
}

Result<> measure_unlock(Table& table, Effort effort, Person& owner) {
  const auto unlock = [&]() -> Result<double> {
    TRY(owner.run("lock_vault"));
    os::release_freed_memory();  // a program that has just started has none to reuse
    return time_of(wall_clock, [&] { return owner.run("unlock", {{"passphrase", passphrase}}); });
  };
  const Bytes salt = crypto::random_bytes(crypto::argon2_salt_size);
  const auto derive_key = [&]() -> Result<> {
    TRY(derive_vault_key(SecretText(passphrase), salt));
    return ok();
  };
  TRY_ASSIGN(const Figures figures,
             compare(rounds(effort, 21), unlock, [&] { return time_of(wall_clock, derive_key); }));
  table.add({.name = "unlock", .floor = "Argon2id", .budget = 1.3}, figures);
  return ok();
}

Result<> measure_send_text(Table& table, int rounds, Person& owner, const FullVault& vault, std::string name) {
  const auto send = [&]() -> Result<double> {
    TRY_ASSIGN(const double time, time_of(wall_clock, [&] { return send_text(owner); }));
    TRY(become_idle(owner));
    return time;
  };
  const Secret key = crypto::random_secret(files_key_size);
  TRY_ASSIGN(Bytes file, os::read_file(state_file_path(vault.path())));
  const auto seal_and_write = [&]() -> Result<> {
    TRY(seal_local_file_in_place(key, file));
    return os::replace_file(vault.data_folder() / "floor", file);
  };
  TRY_ASSIGN(const Figures figures, compare(rounds, send, [&] { return time_of(wall_clock, seal_and_write); }));
  TRY(expect_full_history(owner, "msg"));
  const std::string floor = fmt::format("seal and write {:.1f} MiB", static_cast<double>(file.size()) / (1 << 20));
  table.add({.name = std::move(name), .floor = floor, .budget = 2}, figures);
  return ok();
}

// The writes of one message are the floor of the second row, to show that writes are seen at all.
Result<> measure_heartbeat(Table& table, Effort effort, Person& owner) {
  const double before_message = bytes_written();
  TRY(send_text(owner));
  const double by_message = bytes_written() - before_message;
  TRY(become_idle(owner));

  const auto beat = [&]() -> Result<> {
    TRY(owner.run("poll"));
    TRY(owner.run("status"));
    return owner.run("history", {{"target", default_channel}});
  };
  const double before_beats = bytes_written();
  TRY_ASSIGN(const Figures figures,
             compare(rounds(effort, 201), [&] { return time_of(processor_clock, beat); }, sample_signature));
  const double by_beats = bytes_written() - before_beats;
  TRY(expect_full_history(owner, "msg"));

  table.add({.name = "idle heartbeat, processor time", .floor = "S", .budget = 2}, figures);
  table.add({.name = "idle heartbeats, written to disk", .floor = "one send_text", .unit = Unit::bytes, .budget = 0},
            {by_beats, by_message});
  return ok();
}

// The largest file goes in 32 chunks that each need the largest frame, and its tag in a frame of the smallest size.
std::vector<size_t> frames_of_largest_file() {
  std::vector<size_t> sizes(32, max_body_size);
  sizes.push_back(16 * 1024);
  return sizes;
}

Result<> measure_send_file(Table& table, Effort effort, Person& owner, const FullVault& vault) {
  Bytes content = crypto::random_bytes(max_attachment_size);
  content[0] = 0;  // so that it cannot look like a program
  const std::string file = fmt::format(R"({{"name":"noise.bin","mime":"","data":"{}"}})", to_base64(content));
  const auto send = [&]() -> Result<double> {
    SecretText arguments(file);
    const double start = wall_clock();
    TRY(owner.call("send_file", std::move(arguments)));
    const double time = wall_clock() - start;
    TRY(become_idle(owner));
    return time;
  };
  TRY_ASSIGN(const auto link, BareLink::open(vault.folder / "bare-link", frames_of_largest_file()));
  const auto send_frames = [&] { return time_of(wall_clock, [&] { return link->send_frames(); }); };
  TRY_ASSIGN(const Figures figures, compare(rounds(effort, 21), send, send_frames));
  TRY(expect_full_history(owner, "file"));
  table.add({.name = "send_file of 8 MiB", .floor = "33 frames on a bare link", .budget = 4}, figures);
  return ok();
}

// A history of long lines holds 16 MiB of text, four times what the full vault's lines hold.
Result<> measure_send_text_at_byte_bound(Table& table, Effort effort, const FullVault& vault) {
  TRY(vault.fill_history(FullVault::max_text_bytes / FullVault::lines - 8));
  Person owner(vault.data_folder(), vault.relay);
  TRY(owner.run("unlock", {{"passphrase", passphrase}}));
  TRY(owner.run("connect_default"));
  return measure_send_text(table, rounds(effort, 51), owner, vault, "send_text, 16 MiB of lines, save included");
}

}  // namespace

Result<> measure_commands(Table& table, Effort effort, const FullVault& vault) {
  TRY(vault.fill_history());
  {
    Person owner(vault.data_folder(), vault.relay);
    TRY(measure_unlock(table, effort, owner));
    TRY(owner.run("connect_default"));
    TRY(measure_send_text(table, rounds(effort, 201), owner, vault, "send_text, save included"));
    TRY(measure_heartbeat(table, effort, owner));
    TRY(measure_send_file(table, effort, owner, vault));
  }
  return measure_send_text_at_byte_bound(table, effort, vault);
}

}  // namespace mirelan::bench
