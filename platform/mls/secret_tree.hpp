// The keys that messages are encrypted with (RFC 9420 §9). Each is handed out once and then gone.
#pragma once

#include <vector>

#include "mls/config.hpp"
#include "mls/messages.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

// The whole tree is derived when its epoch begins, so no inner secret is ever kept and a message touches nothing but
// its sender's ratchet.
std::vector<Secret> leaf_secrets(const Suite& suite, ByteView encryption_secret, uint32_t leaf_count);

struct MessageKey {
  uint32_t generation = 0;
  Secret key;
  Secret nonce;
};
BOOST_DESCRIBE_STRUCT(MessageKey, (), (generation, key, nonce))

class Ratchet {
 public:
  Ratchet() = default;
  Ratchet(const Suite& suite, ByteView leaf_secret, ContentType type);

  Result<MessageKey> take_next(const Suite& suite);
  Result<MessageKey> take(const Suite& suite, uint32_t generation, RatchetLimits limits);

  static void fields(auto& code, auto& self) { code(self.secret_, self.generation_, self.skipped_); }

 private:
  MessageKey current_key(const Suite& suite) const;
  void advance(const Suite& suite);

  Secret secret_;
  uint32_t generation_ = 0;
  std::vector<MessageKey> skipped_;  // for messages that are late
};

}  // namespace mirelan::mls
