/*
 * Seals a three-byte attachment and opens it again, once through a separate implementation and
 * once through open_attachment, so that a mistake shared by sealing and opening would still show.
 * The remaining tests cover the values drawn for each sealing, the size limits, and the error for
 * each damaged part of the description. They get their attachment from one helper, which seals
 * anew on every call.
 */
#include "attachment/sealing.hpp"
#include "base/hex.hpp"
#include "json/codec.hpp"
#include "other_program.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

// The name has a folder and a forbidden character, and the type has spaces and capitals, so the
// description must show both in their cleaned form.
SealedAttachment sealed_abc() { return must(seal_attachment("C:\\notes/a?.txt", " Text/Plain ", bytes_of("abc"))); }

TEST(AttachmentSealing, AnotherProgramOpensItFromItsDescription) {
  const auto [meta, sealed] = sealed_abc();
  // Pins the members' names, order and hex lengths. The size and the hash are those of the
  // plaintext: 3 bytes, and the first 16 digits of the SHA-512 of "abc", with 112 more making 128.
  EXPECT_THAT(json::write(meta),
              testing::MatchesRegex(R"(\{"id":"[0-9a-f]{64}","name":"a\.txt","mime":"text/plain","size":3,)"
                                    R"("sha512":"ddaf35a193617aba[0-9a-f]{112}",)"
                                    R"("key":"[0-9a-f]{64}","nonce":"[0-9a-f]{24}"\})"));
  EXPECT_EQ(other::open(*from_hex(meta.key.view()), *from_hex(meta.nonce), sealed), "abc");
  // The description goes through JSON and back first, so nothing needed for opening may get lost
  // in writing or reading it.
  EXPECT_EQ(text_of(must(open_attachment(must(json::read<FileMeta>(json::write(meta))), sealed))), "abc");
}

TEST(AttachmentSealing, EverySealingHasItsOwnIdKeyAndNonce) {
  // Name, type and content are the same both times, so a value derived from them alone would come
  // out equal and fail here.
  const FileMeta first = sealed_abc().meta;
  const FileMeta second = sealed_abc().meta;
  EXPECT_NE(first.id, second.id);
  EXPECT_NE(first.key.view(), second.key.view());
  EXPECT_NE(first.nonce, second.nonce);
}

TEST(AttachmentSealing, TakesOneByteTo8MiBUnderAUsableName) {
  // Both limits are inclusive: 8 MiB is 8 * 1024 * 1024 = 8,388,608 bytes, and one byte more is
  // refused.
  const std::pair<size_t, std::string_view> cases[] = {
      {0, "empty file"}, {1, "ok"}, {8'388'608, "ok"}, {8'388'609, "file is larger than 8 MiB"}};
  for (const auto& [size, error] : cases) EXPECT_EQ(error_of(seal_attachment("a", "", Bytes(size))), error);
  EXPECT_EQ(error_of(seal_attachment("..", "", Bytes(1))), "invalid file name");
}

TEST(AttachmentSealing, OpeningTrustsNothingInTheDescription) {
  using Change = void (*)(SealedAttachment&);
  // Each row damages one thing, and the lambdas capture nothing so that they convert to a plain
  // function pointer. An id may have capital hex digits, but not a path in it. Thirty-two zeros
  // are valid hex but only 16 bytes, too short for a key. The size and the hash are compared after
  // decryption, and the hash by its exact spelling: a capital "D" for the same digit is already a
  // mismatch.
  const std::pair<Change, std::string_view> cases[] = {
      {[](auto& a) { a.meta.id.assign(64, 'A'); }, "ok"},
      {[](auto& a) { a.meta.id.pop_back(); }, "invalid attachment id"},
      {[](auto& a) { a.meta.id.replace(0, 3, "../"); }, "invalid attachment id"},
      {[](auto& a) { a.meta.key = SecretText("xy"); }, "bad file key"},
      {[](auto& a) { a.meta.key = SecretText(std::string(32, '0')); }, "bad file key"},
      {[](auto& a) { a.meta.nonce.resize(23); }, "bad file nonce"},
      {[](auto& a) { a.meta.nonce.resize(22); }, "bad file key"},
      {[](auto& a) { a.sealed[0] ^= 1; }, "file decrypt failed"},
      {[](auto& a) { a.sealed.resize(15); }, "file decrypt failed"},
      {[](auto& a) { ++a.meta.size; }, "file size mismatch"},
      {[](auto& a) { a.meta.sha512[0] = 'D'; }, "file hash mismatch"},
  };
  for (const auto& [change, error] : cases) {
    // Sealed anew for each row, so that no change carries over into the next.
    SealedAttachment attachment = sealed_abc();
    change(attachment);
    EXPECT_EQ(error_of(open_attachment(attachment.meta, attachment.sealed)), error) << json::write(attachment.meta);
  }
}

}  // namespace
}  // namespace mirelan::test
