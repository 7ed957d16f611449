// Signing a member's content, and protecting it as a PublicMessage or a PrivateMessage (RFC 9420 §6).
#pragma once

#include <array>

#include "mls/messages.hpp"
#include "mls/secret_tree.hpp"
#include "mls/suite.hpp"

namespace mirelan::mls {

// A Commit's confirmation tag depends on the signature, and is left for the caller to fill in.
AuthenticatedContent sign_content(const SigningKey& signer, LeafIndex sender, const GroupContext& context,
                                  WireFormat wire_format, Content body);
Result<> verify_content(const VerifyingKey* key, const GroupContext& context, const AuthenticatedContent& content);

// Opening a message of either kind leaves its signature to be verified.

Result<PublicMessage> seal_public(const Suite& suite, const GroupContext& context, ByteView membership_key,
                                  const AuthenticatedContent& content);
Result<AuthenticatedContent> open_public(const Suite& suite, const GroupContext& context, ByteView membership_key,
                                         const PublicMessage& message);

struct SenderData {
  LeafIndex leaf{};
  uint32_t generation = 0;
  std::array<uint8_t, 4> reuse_guard{};
};
BOOST_DESCRIBE_STRUCT(SenderData, (), (leaf, generation, reuse_guard))

// A PrivateMessage before it is encrypted.
struct PrivatePlaintext {
  PrivateHeader header;
  Secret content;  // PrivateMessageContent
};

PrivatePlaintext pad_content(const SignedContent& signed_content, size_t padding);
PrivateMessage seal_private(const Suite& suite, ByteView sender_data_secret, LeafIndex sender, const MessageKey& key,
                            const PrivatePlaintext& plaintext);

AeadKey sender_data_key(const Suite& suite, ByteView sender_data_secret, ByteView ciphertext);
Result<SenderData> open_sender_data(const Suite& suite, ByteView sender_data_secret, const PrivateMessage& message);
Result<AuthenticatedContent> open_private(const SenderData& sender, const MessageKey& key,
                                          const PrivateMessage& message);

}  // namespace mirelan::mls
