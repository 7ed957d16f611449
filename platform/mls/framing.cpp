/*
 * Signs a member's content and wraps it for sending, then undoes both on receipt. Signed content
 * either gets a membership tag in seal_public, or goes through pad_content and seal_private. On
 * the way in, open_public checks the tag, while a PrivateMessage takes two steps: open_sender_data
 * reveals the leaf and generation, by which the caller finds the message key for open_private. The
 * functions keep no state between calls, so keys and context come from the caller.
 */
#include "mls/framing.hpp"

#include <algorithm>

#include "crypto/aes_gcm.hpp"
#include "crypto/random.hpp"

namespace mirelan::mls {
namespace {

constexpr std::string_view signature_label = "FramedContentTBS";

// Signing, verifying and the membership tag all encode this one struct, so they agree on the
// bytes. It holds references, and must not outlive the content and context it was built from.
struct FramedContentTbs {
  WireFormat wire_format;
  const FramedContent& content;
  const GroupContext& context;
  static void fields(Writer& write, const FramedContentTbs& self) {
    write(mls10, self.wire_format, self.content, self.context);
  }
};

// FramedContentAuthData
struct AuthData {
  const SignedContent& of;
  static void fields(Writer& write, const AuthData& self) { SignedContent::auth_fields(write, self.of); }
};

// The content's type is in the header, so the encrypted part goes without it.
struct Untagged {
  const Content& body;
  static void fields(Writer& write, const Untagged& self) { write.without_tag(self.body); }
};

// The tag covers the signed part and then the signature data, so it can only be computed once the
// content is signed. Sealing and opening both call this, which makes the refusal of application
// data hold in both directions.
Result<Bytes> membership_tag(const Suite& suite, const GroupContext& context, ByteView membership_key,
                             const SignedContent& message) {
  if (message.content.body.as<ApplicationData>()) return refuse("application data must be encrypted");
  const FramedContentTbs signed_part{WireFormat::public_message, message.content, context};
  return suite.mac(membership_key, encode(signed_part, AuthData{message}));
}

Bytes sender_data_aad(const PrivateHeader& header) {
  return encode(header.group_id, header.epoch, header.content_type);
}

// §6.3.1: should a generation be used twice, as after a restore from an old save, the nonce still differs.
Secret guarded_nonce(const MessageKey& key, const SenderData& sender) {
  // The key's own nonce stays as it was, since the guard is mixed into a copy. Only the first four
  // bytes change: 0x5a under a guard byte of 0x0f becomes 0x55, and the same XOR on the receiving
  // side gives the same nonce.
  Secret nonce = key.nonce;
  for (size_t i = 0; i < sender.reuse_guard.size(); ++i) nonce.writable()[i] ^= sender.reuse_guard[i];
  return nonce;
}

}  // namespace

AuthenticatedContent sign_content(const SigningKey& signer, LeafIndex sender, const GroupContext& context,
                                  WireFormat wire_format, Content body) {
  FramedContent content{
      .group_id = context.group_id,
      .epoch = context.epoch,
      .sender = MemberSender{sender},
      .body = std::move(body),
  };
  // This must come before the content is moved into the result, because the struct to be signed
  // only refers to it.
  Bytes signature = sign_with_label(signer, signature_label, FramedContentTbs{wire_format, content, context});
  return {{.content = std::move(content), .signature = std::move(signature)}, wire_format};
}

Result<> verify_content(const VerifyingKey* key, const GroupContext& context, const AuthenticatedContent& content) {
  // The wire format is among the signed bytes, so a signature made for one kind of message does
  // not verify on the other.
  const FramedContentTbs signed_part{content.wire_format, content.content, context};
  if (verify_with_label(key, content.signature, signature_label, signed_part)) return ok();
  return refuse("the message's signature does not verify");
}

Result<PublicMessage> seal_public(const Suite& suite, const GroupContext& context, ByteView membership_key,
                                  const AuthenticatedContent& content) {
  TRY_ASSIGN(Bytes tag, membership_tag(suite, context, membership_key, content));
  return PublicMessage{content, std::move(tag)};
}

Result<AuthenticatedContent> open_public(const Suite& suite, const GroupContext& context, ByteView membership_key,
                                         const PublicMessage& message) {
  TRY_ASSIGN(const Bytes tag, membership_tag(suite, context, membership_key, message));
  // The comparison takes constant time, so that its duration does not tell how much of a wrong tag
  // was right.
  if (!constant_time_equal(tag, message.membership_tag)) return refuse("the membership tag does not verify");
  return AuthenticatedContent{message, WireFormat::public_message};
}

PrivatePlaintext pad_content(const SignedContent& signed_content, size_t padding) {
  const FramedContent& content = signed_content.content;
  const Untagged body{content.body};
  const AuthData auth{signed_content};
  // Rounds up to a multiple of the padding: with 32, a size of 100 gives (100 + 31) / 32 * 32 =
  // 128, and 128 stays 128. A padding of 1 adds nothing, and 0 would divide by zero. The bytes
  // behind the encoded content have to be zero, or open_private refuses them.
  Secret padded((encoded_size(body, auth) + padding - 1) / padding * padding);
  Writer{padded.writable()}(body, auth);
  return {{content.group_id, content.epoch, content.body.type(), content.authenticated_data}, std::move(padded)};
}

PrivateMessage seal_private(const Suite& suite, ByteView sender_data_secret, LeafIndex sender, const MessageKey& key,
                            const PrivatePlaintext& plaintext) {
  const PrivateHeader& header = plaintext.header;
  SenderData data{.leaf = sender, .generation = key.generation};
  crypto::fill_random(data.reuse_guard);
  // The content is encrypted first, because the key for the sender data is derived from this
  // ciphertext. The encoded header is authenticated along with it.
  Bytes ciphertext = crypto::aes_gcm_seal(key.key, guarded_nonce(key, data), plaintext.content, encode(header));
  const AeadKey outer = sender_data_key(suite, sender_data_secret, ciphertext);
  return {header, crypto::aes_gcm_seal(outer.key, outer.nonce, encode(data), sender_data_aad(header)),
          std::move(ciphertext)};
}

AeadKey sender_data_key(const Suite& suite, ByteView sender_data_secret, ByteView ciphertext) {
  // Takes as many leading bytes as the hash is long, or the whole ciphertext if that is shorter.
  // With a 32-byte hash, a ciphertext of 200 bytes gives its first 32, and one of 20 gives all 20.
  return suite.aead_key(sender_data_secret, ciphertext.first(std::min(ciphertext.size(), suite.hash_size())));
}

Result<SenderData> open_sender_data(const Suite& suite, ByteView sender_data_secret, const PrivateMessage& message) {
  const auto [key, nonce] = sender_data_key(suite, sender_data_secret, message.ciphertext);
  const auto data = crypto::aes_gcm_open(key, nonce, message.encrypted_sender_data, sender_data_aad(message.header));
  if (!data) return refuse("the message's sender does not decrypt");
  return decode<SenderData>(*data);
}

Result<AuthenticatedContent> open_private(const SenderData& sender, const MessageKey& key,
                                          const PrivateMessage& message) {
  const PrivateHeader& header = message.header;
  // The nonce needs the reuse guard from the sender data, so that has to be opened before. A
  // header changed on the way makes the decryption fail.
  const auto plaintext = crypto::aes_gcm_open(key.key, guarded_nonce(key, sender), message.ciphertext, encode(header));
  if (!plaintext) return refuse("the message does not decrypt");

  // The plaintext holds only the body, the signature data and the padding. The other fields are
  // put back from the header and the sender data, and the signature is later checked over this
  // rebuilt content.
  SignedContent opened{.content = {.group_id = header.group_id,
                                   .epoch = header.epoch,
                                   .sender = MemberSender{sender.leaf},
                                   .authenticated_data = header.authenticated_data}};
  Reader reader(*plaintext);
  reader.with_tag(opened.content.body, header.content_type);
  SignedContent::auth_fields(reader, opened);
  // Whatever follows the signature data counts as padding. Taking it all leaves nothing unread
  // when the reader finishes, and the padding is judged only after that has succeeded.
  const ByteView padding = reader.take_rest();
  TRY(reader.finish());
  if (std::ranges::any_of(padding, std::identity())) return refuse("the message's padding is not zero");
  return AuthenticatedContent{std::move(opened), WireFormat::private_message};
}

}  // namespace mirelan::mls
