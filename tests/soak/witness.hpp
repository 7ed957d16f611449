// The relays, and a record of what went into each and came out of it. The record is made from requests and replies
// alone, never from the relay's state, so that it can testify against the relay too.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "relay/server.hpp"
#include "trace.hpp"

namespace mirelan::soak {

// The number of a request. Each relay takes them one at a time, and all relays count them together, so this orders
// everything that they do.
using Moment = uint64_t;
inline constexpr Moment never = std::numeric_limits<Moment>::max();

inline constexpr std::array<const char*, 2> relay_names{"A", "B"};

// An honest refusal, which loses nothing: the others can use up the key packages of somebody who is away.
inline constexpr std::string_view no_key_package = "that account has no key package left";

// Something that a client gave the relay to pass on.
struct Posting {
  // A farewell is the message without content that precedes leaving a query. No client shows it.
  enum class Kind { message, farewell, commit, welcome };

  Kind kind;
  std::string group;
  std::string from;
  std::string to;      // of a Welcome
  uint64_t epoch = 0;  // in which a message or Commit was encrypted
  Moment arrived = 0;
  bool accepted = false;
  bool answered = false;  // its sender has shown, by going on, that the reply reached it
  std::map<std::string, Moment> received_by;

  // When the account showed, likewise, that it has this.
  Moment received(const std::string& account) const;
};

// What arrives for a group after one moment and up to another is owed to this account.
struct Stay {
  std::string account;
  std::string group;
  Moment from = 0;
  Moment until = never;
};

struct Leave {
  std::string account;
  std::string group;
  Moment moment = 0;
};

struct Testimony {
  std::vector<Posting> postings;  // in the order of their arrival
  std::vector<Stay> stays;
  std::vector<Leave> leaves;
  std::set<std::string> channels;  // every other group is a query
};

class Witness {
 public:
  // A message is told from a farewell by its size, so a text has to be this long.
  static constexpr size_t min_text_size = 256;

  Witness(std::string name, const std::filesystem::path& data_dir, bool sync, std::atomic<Moment>& clock, Trace& trace);

  const std::string& name() const { return name_; }
  const std::string& address() const { return server_->address(); }
  const std::string& pin() const { return server_->pin(); }

  // The last request that brought or took away a posting, or showed that a reply about one had arrived.
  Moment last_news() const;
  // The account's last cover request. A client sends one only when no message is queued and no line waits on a
  // question about a nick.
  Moment last_idle(const std::string& account) const;
  Testimony testimony() const;

 private:
  // What the last reply on a link carried, which the next request on it will confirm.
  struct Unconfirmed {
    std::optional<size_t> answered;
    std::vector<size_t> handed;
  };

  Task<Result<>> converse(Link& link, relay::Visit& visit);
  void observe(const std::string& account, const ClientMsg& request, const ServerMsg& reply, Unconfirmed& open);
  void confirm(const std::string& account, const Unconfirmed& open);
  std::optional<size_t> note_posting(const std::string& account, const ClientMsg& request, bool accepted);
  void note_comings_and_goings(const std::string& account, const ClientMsg& request, const ServerMsg& reply);
  Moment commit_before(size_t welcome) const;

  std::string name_;
  std::atomic<Moment>& clock_;
  Trace& trace_;
  mutable std::mutex mutex_;
  Moment now_ = 0;  // of the request in hand
  Moment last_news_ = 0;
  std::map<std::string, Moment> last_idle_;
  Testimony testimony_;
  std::map<std::string, size_t> posting_by_digest_;
  std::unique_ptr<relay::Server> server_;  // last, since its thread uses the others
};

// The relays of a run, one for each name, and the count that they share.
class Relays {
 public:
  Relays(const std::filesystem::path& folder, bool sync, Trace& trace);

  size_t size() const { return witnesses_.size(); }
  const Witness& operator[](size_t relay) const { return witnesses_[relay]; }

  Moment now() const { return clock_; }
  // Of all of them.
  Moment last_news() const;

 private:
  std::atomic<Moment> clock_ = 0;
  std::deque<Witness> witnesses_;
};

}  // namespace mirelan::soak
