// One person's machine: a `mirelan-drive` process, its vault and its ways to the relays. The desk does what the page
// and a patient user would: it beats the heartbeat, gets a lost link back, and starts a killed program again.
//
// Relay A is saved at two addresses with the same pin, as a relay is that has moved or has an address of each family,
// and is reached at either. The diary names the relay of a line by its pin, whichever address reached it.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "client/views.hpp"
#include "diary.hpp"
#include "killer.hpp"
#include "proxy.hpp"
#include "vault/vault_plain.hpp"

namespace mirelan::soak {

// What a client believes about a group that it holds.
struct Belief {
  uint64_t epoch = 0;
  std::set<std::string> members;
  Bytes authenticator;  // two groups can have the same number and members, but not the same secrets

  bool operator==(const Belief&) const = default;
};

class Desk {
 public:
  // A fault has struck. Nothing can be done until `recover`, and nobody knows how far the last command came.
  struct Interrupted : std::runtime_error {
    using runtime_error::runtime_error;
  };

  // Creates the vault, saves every address of every relay, and connects to the first relay.
  Desk(std::string nick, std::filesystem::path folder, const Relays& relays, Trace& trace);

  const std::string& nick() const { return nick_; }
  const std::string& account() const { return account_; }
  const Diary& diary() const { return diary_; }
  // The relay that the client stores its lines under, which is the one that it is on or tries to get back to. For any
  // thread.
  size_t relay() const { return here_; }
  // The number of addresses at which the relay is reached.
  size_t ways(size_t relay) const { return proxy_.ways(relay); }

  // Any failure that no fault explains ends the run.
  void beat();
  // Goes to another relay, or to another address of the same, as the relay chooser does.
  void visit(size_t relay, size_t way);
  // Links to the relay at the address given, once everything has come to rest, and checks that the client shows there
  // what the diary holds of each of the relay's conversations, whichever address showed the lines.
  void review(size_t relay, size_t way);
  void type(const std::string& line);
  void send_file(const std::string& name, ByteView content);
  StatusSnapshot status();
  StatusSnapshot look_at(const std::string& target);
  Bytes saved_attachment(const HistoryLine& line);
  bool keeps_attachment_file(const std::string& id) const;
  // By group id, for those of these targets that the client holds.
  std::map<Bytes, Belief> beliefs(const std::map<std::string, Bytes>& group_ids);

  // Faults strike while later commands run, recovery included.
  void plan(Cut cut) { proxy_.plan(cut); }
  void plan(Kill kill);
  bool expects_faults() const { return proxy_.cuts_planned() != 0 || !kills_planned_.empty(); }
  void provoke_faults();
  // Ends connected, unless it is interrupted again. When the client does not get back by itself, it is linked anew at
  // an address of the relay that the pick chooses, counted modulo their number.
  void recover(size_t pick);
  // Closes the window, and opens the vault in a new process.
  void close_and_reopen();

  size_t visits() const { return visits_; }
  size_t links_at_other_addresses() const { return links_at_other_addresses_; }
  size_t cuts() const { return proxy_.cuts_made(); }
  size_t kills() const { return kills_; }
  size_t kills_during_saves() const { return drafts_left_.size(); }

 private:
  using Arguments = test::DriveProcess::Arguments;

  template <class Answer = json::Raw, class Object = Arguments>
  Answer call(std::string_view command, const Object& arguments = {});
  void submit(std::string_view command, const Arguments& arguments);
  void take_lines();
  Lines history(const std::string& target);
  Lines named_by_pin(Lines lines) const;
  void check_histories();
  std::string difference(const Lines& expected, const Lines& shown) const;
  void go_to(size_t relay, size_t way);
  void connect(size_t relay, size_t way);
  void find_relay();
  void start();
  void bury();
  void reopen();
  VaultPlain saved_state() const;
  std::filesystem::path vault_path() const { return folder_ / "mirelan.vault"; }

  std::string nick_;
  std::string account_;
  std::filesystem::path folder_;
  Secret files_key_;
  const Relays& relays_;
  Trace& trace_;

  Diary diary_;
  Lines on_screen_;  // the last history that was asked for, which may be ahead of the diary
  std::string active_;
  std::atomic<size_t> here_ = 0;
  size_t way_ = 0;              // the address of that relay that the client knows it by
  std::optional<size_t> left_;  // by a visit whose lines have not been taken yet
  size_t visits_ = 0;
  size_t links_at_other_addresses_ = 0;  // than a relay's first, that the desk made

  std::deque<Kill> kills_planned_;
  size_t kills_ = 0;
  std::set<std::filesystem::file_time_type> drafts_left_;

  // Each has to go before the one above it.
  Proxy proxy_;
  std::optional<test::DriveProcess> program_;
  std::jthread killer_;
};

}  // namespace mirelan::soak
