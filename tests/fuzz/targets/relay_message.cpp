// The body of a frame from a relay, or the message in it.
#include <algorithm>

#include "base/text.hpp"
#include "fuzz/records.hpp"
#include "support/results.hpp"
#include "wire/padding.hpp"
#include "wire/server_msg.hpp"

namespace mirelan::fuzz {
namespace {

// Reads an input as a padded frame, or as a bare message if no padding comes off. A refusal must
// carry valid UTF-8, and a message that parses must survive a round trip and give a debug text
// with no byte below the space.
bool read_message(ByteView payload) {
  const Result<ServerMsg> message = parse_server_msg(payload);
  if (!message) {
    expect(is_utf8(message.error().text()), "a refusal can be shown");
    return false;
  }
  expect_round_trip(*message);
  expect(std::ranges::none_of(message->debug_text(), [](uint8_t c) { return c < ' '; }), "debug text is one line");
  return true;
}

}  // namespace

std::vector<Bytes> seeds() {
  std::vector<Bytes> all = texts({R"(["blob_chunk","id",4294967295,true,"\ud83d\ude00\n"])",
                                  R"({"later":[-1.5e+3,null,{"a":false}], "t":"pong"})"});
  // Adds a value-initialized message of each kind in the list, so a kind that joins the list gets
  // its seed without a change here.
  boost::mp11::mp_for_each<server_msg::Kinds>(
      [&](auto kind) { all.push_back(to_bytes(json::write(ServerMsg(kind)))); });

  const Bytes snapshot = to_bytes(json::write(ServerMsg(server_msg::Snapshot{
      .items = {{"app", "00ff", "ann", "aGk="}, {"direct", std::nullopt, "bob", ""}},
      .joins = {{"00ff", {"ann", "bob"}}},
      .parts = {{"00ff", {"cy"}}},
      .invites = {{"00ff", "#café"}},
      .presence = {{"00ff", {"ann"}, {"bob"}}},
  })));
  all.push_back(snapshot);
  // The frame ends up at exactly 512 bytes: a longer one loses its tail, a shorter one gains
  // zeros.
  all.emplace_back(test::must(pad_frame(snapshot))).resize(512);
  return all;
}

bool run(ByteView input) {
  const Result<ByteView> payload = unpad_frame(input);
  if (!payload) return read_message(input);
  // Compares payloads and not whole frames, so the input may be padded in another way than
  // pad_frame does it.
  const Bytes body = test::must(pad_frame(*payload));
  expect(std::ranges::equal(test::must(unpad_frame(body)), *payload), "padding comes off as it went on");
  return read_message(*payload);
}

}  // namespace mirelan::fuzz
