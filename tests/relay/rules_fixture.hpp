// The relay's rules without a network, and people who make the requests that a client would.
#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "identity.hpp"
#include "relay/rules/relay.hpp"

namespace mirelan::test {

using Texts = std::vector<std::string>;

inline const std::string relay_pin(128, 'a');

struct World {
  explicit World(relay::Limits limits = {}, bool sync = true) : policy{relay_pin, sync, limits} {}

  // Through the state's stored form.
  void restart();

  relay::Policy policy;
  relay::Time now;
  relay::Relay relay{policy, {}, now};
  std::map<std::string, std::string> nicks;  // by account
};

std::string channel_id(std::string_view name);

class Person {
 public:
  Person(World& world, std::string_view nick);

  void connect();
  void disconnect() { world_.relay.close(link); }

  ServerMsg ask(ClientMsg request);
  template <class Kind>
  Kind ask(ClientMsg request) {
    return std::get<Kind>(ask(std::move(request)));
  }
  // The text of the refusal, or "ok".
  std::string tell(ClientMsg request);

  std::string query_id(const Person& peer) const;
  void create(std::string_view name, bool is_public = true);
  std::string knock(const std::string& group) { return tell(client_msg::JoinRequest{group}); }
  std::string say(const std::string& group, std::string text) { return tell(client_msg::Fanout{group, text, "app"}); }
  std::string commit(const std::string& group, std::string text);
  std::string welcome(const std::string& group, const Person& to, std::string text);
  void part(const std::string& group);

  // One beat in the world's mode: the blobs that came (of a Welcome, its text), then "+nick" for each knock and
  // "-nick" for each departure. It does nothing about them.
  Texts beat();
  Texts online_in(const std::string& group);

  // The whole of an admission, leaving both with nothing to read.
  void admit(const std::string& group, Person& newcomer);

  const Identity identity;
  const std::string account;
  relay::LinkId link = 0;
  Texts held;  // the groups that it asks about

 private:
  server_msg::Snapshot fetch_everything();

  World& world_;
};

// Runs with sync and without.
struct InBothModes : testing::TestWithParam<bool> {
  World world{{}, GetParam()};
  Person alice{world, "alice"};
  Person bob{world, "bob"};
  Person carol{world, "carol"};
  Person dave{world, "dave"};
};

inline std::string mode_name(const testing::TestParamInfo<bool>& info) { return info.param ? "sync" : "fetch"; }

}  // namespace mirelan::test
