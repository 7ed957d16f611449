// Someone with a real Client, in a folder of their own.
#pragma once

#include <optional>
#include <string>

#include "async/runtime.hpp"
#include "client/client.hpp"
#include "support/temp_dir.hpp"
#include "support/test_relay.hpp"

namespace mirelan::fuzz {

inline const SecretText passphrase("correct horse");

Result<Client> unlock(const std::filesystem::path& vault);

// Whatever a client has been through, what it shows can be written for the page, and what it saves opens again as the
// same person with the same history.
void expect_sound_client(Client client, const std::filesystem::path& vault);

class User {
 public:
  explicit User(std::string_view nick);
  ~User();

  // Each answers whether the client reported success.
  bool connect(const test::TestRelay& relay);
  bool type(std::string_view line);
  bool heartbeat();

  StatusSnapshot status() const { return client_.status_snapshot(); }

 private:
  const test::TempDir folder_;
  const std::filesystem::path vault_ = folder_ / "vault";
  async::Runtime runtime_{1};
  Client client_;
};

}  // namespace mirelan::fuzz
