// What happens on one link: a challenge, then one reply for each request.
#pragma once

#include <functional>
#include <string>

#include "async/task.hpp"
#include "relay/rules/relay.hpp"
#include "wire/link.hpp"

namespace mirelan::relay {

using Clock = std::function<Time()>;

// One link's stay with the rules.
class Visit {
 public:
  Visit(Relay& relay, Clock clock);
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;
  ~Visit() { relay_.close(link_); }

  ServerMsg challenge() const;
  // A refusal is a reply like any other. This fails only when the link is to be closed.
  Result<ServerMsg> answer(ClientMsg request);
  std::string account() const { return relay_.account_of(link_); }

 private:
  Relay& relay_;
  Clock clock_;
  Bytes nonce_;
  LinkId link_;
};

std::string write_server_msg(const ServerMsg& message);
Task<Result<ClientMsg>> receive_request(Link& link);

// Ends when the link fails, or brings something that is not a request.
Task<Result<>> converse(Link& link, Visit& visit);

}  // namespace mirelan::relay
