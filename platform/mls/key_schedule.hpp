// From one epoch's secrets to the next's, and the transcript that binds them to its Commits (RFC 9420 §8).
#pragma once

#include "mls/messages.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

Secret joiner_secret(const Suite& suite, ByteView init_secret, ByteView commit_secret, const GroupContext& context);

// The stretch of the schedule that a new member follows too.
class KeySchedule {
 public:
  KeySchedule(const Suite& suite, ByteView joiner) : KeySchedule(suite, joiner, suite.zeros()) {}
  KeySchedule(const Suite& suite, ByteView joiner, ByteView psk_secret)
      : suite_(suite), secret_(suite.extract(joiner, psk_secret)) {}

  Secret welcome_secret() const { return suite_.derive_secret(secret_, "welcome"); }
  Secret epoch_secret(const GroupContext& context) const;

 private:
  const Suite& suite_;
  Secret secret_;
};

// Those that last as long as their epoch. Nothing here exports, resumes or lets outsiders commit, so the secrets for
// that are never derived.
struct EpochSecrets {
  Secret init;
  Secret sender_data;
  Secret membership;
  Secret authenticator;
};
BOOST_DESCRIBE_STRUCT(EpochSecrets, (), (init, sender_data, membership, authenticator))

struct DerivedSecrets {
  EpochSecrets lasting;
  Secret encryption;
  Secret confirmation;
};

DerivedSecrets derive_epoch_secrets(const Suite& suite, ByteView epoch_secret);

// §8.2
Bytes confirmed_transcript_hash(const Suite& suite, ByteView interim_before, const AuthenticatedContent& commit);
Bytes interim_transcript_hash(const Suite& suite, ByteView confirmed, ByteView confirmation_tag);

}  // namespace mirelan::mls
