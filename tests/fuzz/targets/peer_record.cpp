// The two records that a peer writes: the direct envelope, and the chat payload with its attachment.
#include "attachment/sealing.hpp"
#include "conversation/chat_payload.hpp"
#include "fuzz/records.hpp"
#include "support/results.hpp"
#include "wire/direct_envelope.hpp"

namespace mirelan::fuzz {
namespace {

// Reads the same input as a direct envelope and as a chat payload, and expects whatever parses to
// survive being written and read again. A payload with a file goes one step further: its metadata,
// which comes from the input, is tried on an attachment that was sealed here.
constexpr std::string_view content = "the content of a file";

// Sealed on the first call and then kept, so the metadata in a seed and the sealed bytes come from
// one sealing.
const SealedAttachment& attachment() {
  static const SealedAttachment file = test::must(seal_attachment("notes.txt", "text/plain", bytes_of(content)));
  return file;
}

void open_with(const FileMeta& meta) {
  const Result<Secret> opened = open_attachment(meta, attachment().sealed);
  // Metadata that does not fit the sealed bytes may be refused. If it opens them, its size must be
  // 21, the length of the content.
  if (!opened) return;
  expect(text_of(*opened) == content && meta.size == content.size(), "a file opens only as what it is");
  expect(meta.id.find_first_of("./\\") == std::string::npos, "an attachment's id is no path");
}

}  // namespace

std::vector<Bytes> seeds() {
  return texts({
      write_direct_envelope({.t = "welcome", .name = "#lobby", .group_id = "00ff", .welcome = "AAE="}),
      write_direct_envelope({.t = "query", .from_nick = "ann", .from_account = "00", .from_fp = "00ff"}),
      text_of(write_chat_payload({.kind = "msg", .nick = "ann", .text = "\"é\"\t\x01😀", .ts = 1'800'000'000})),
      text_of(write_chat_payload({.kind = "file", .nick = "ann", .file = attachment().meta})),
      R"(["me","ann","\ud83d\ude00",18446744073709551615])",
  });
}

bool run(ByteView input) {
  const Result<DirectEnvelope> envelope = parse_direct_envelope(input);
  if (envelope) expect_round_trip(*envelope);
  const Result<ChatPayload> payload = read_chat_payload(input);
  if (payload) expect_round_trip(*payload);
  if (payload && payload->file) open_with(*payload->file);
  return envelope || payload;
}

}  // namespace mirelan::fuzz
