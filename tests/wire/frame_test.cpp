/*
 * Tests the two layers of a frame: padding, which puts a payload behind its length in a body of a
 * few fixed sizes, and framing, which sends a body behind its own length over a link. The padding
 * tests need only bytes. In the others a TlsPeer follows a script that sends, receives, stalls or
 * ends, while a Dialer opens the link and runs each read or write to completion on its runtime.
 */
#include "wire/frame.hpp"

#include "async/deadline.hpp"
#include "crypto/random.hpp"
#include "support/results.hpp"
#include "tls_peer.hpp"
#include "wire/padding.hpp"

namespace mirelan::test {
namespace {

using namespace std::chrono_literals;

// Long enough for a handshake on a busy machine.
constexpr auto short_deadline = 1s;

// Builds a body whose stated length need not be true. The length takes the first four bytes,
// highest first, so 508 becomes 0, 0, 1, 0xfc; the size must be at least 4.
Bytes body_with_length(size_t size, uint32_t length) {
  Bytes body(size, 'x');
  for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  return body;
}

TEST(Padding, UsesTheSmallestBucketThatFits) {
  // The length takes 4 bytes of the body: 16,380 + 4 fills the first bucket exactly, and one byte
  // more needs the next.
  const std::pair<size_t, size_t> cases[] = {{0, 16'384},        {16'380, 16'384},     {16'381, 131'072},
                                             {131'068, 131'072}, {131'069, 1'048'576}, {1'048'572, 1'048'576}};
  for (const auto& [size, bucket] : cases) {
    const Bytes payload = crypto::random_bytes(size);
    const Bytes body = must(pad_frame(payload));
    EXPECT_EQ(body.size(), bucket) << size;
    EXPECT_TRUE(to_bytes(must(unpad_frame(body))) == payload) << size;
  }
  // With its length this is 1,048,577 bytes, one more than the largest bucket.
  EXPECT_EQ(error_of(pad_frame(Bytes(1'048'573))), "frame too large");
}

TEST(Padding, FillsEachBodyAfreshToItsEnd) {
  const Bytes first = must(pad_frame(bytes_of("hi")));
  const Bytes second = must(pad_frame(bytes_of("hi")));
  EXPECT_THAT(std::span(first).first(6), testing::ElementsAre(0, 0, 0, 2, 'h', 'i'));
  // Two stretches are compared, right after the payload and at the very end, so a filling that
  // stops early shows. Random stretches of 16 bytes do not coincide in practice.
  EXPECT_NE(to_bytes(ByteView(first).subspan(6, 16)), to_bytes(ByteView(second).subspan(6, 16)));
  EXPECT_NE(to_bytes(ByteView(first).last(16)), to_bytes(ByteView(second).last(16)));
}

TEST(Padding, ChecksTheSizeAndTheLengthOfABody) {
  // A body of 512 has room for 508 after its length. The length 0xffffffff would wrap round if 4
  // were added to it in 32 bits. Sizes such as 512 and 524,288 are accepted although the padding
  // above does not produce them.
  const std::tuple<size_t, uint32_t, const char*> cases[] = {
      {512, 508, "ok"},
      {524'288, 0, "ok"},
      {512, 509, "invalid padded length"},
      {512, 0xffffffff, "invalid padded length"},
      {256, 1, "invalid padded frame"},
      {1'000, 1, "invalid padded frame"},
      {2'097'152, 1, "invalid padded frame"},
  };
  for (const auto& [size, length, outcome] : cases) {
    const Bytes body = body_with_length(size, length);
    EXPECT_EQ(error_of(unpad_frame(body)), outcome) << size << " " << length;
  }
  EXPECT_EQ(error_of(unpad_frame(ByteView())), "invalid padded frame");
}

TEST(Frame, TravelsBothWaysAsALengthAndABody) {
  const Bytes large = crypto::random_bytes(1'048'576);
  // The body's 1,048,576 bytes are 0x00100000, hence the length 0, 0x10, 0, 0. The second frame
  // shows that framing adds no padding: one byte travels as one.
  const Bytes on_the_wire = concat(Bytes{0, 0x10, 0, 0}, large, Bytes{0, 0, 0, 1, '!'});
  const TlsPeer peer([&](TlsPeer& self) {
    EXPECT_TRUE(self.receive(on_the_wire.size()) == on_the_wire);
    self.send(on_the_wire);
    // Keeps the connection open while the other side is still reading.
    self.stall();
  });
  Dialer dialer;
  Link link = must(dialer.open(peer));
  must(dialer.runtime.block_on(write_frame(link, large)));
  must(dialer.runtime.block_on(write_frame(link, bytes_of("!"))));
  // Both frames may have arrived together, so the first read must not take bytes of the second.
  EXPECT_TRUE(must(dialer.runtime.block_on(read_frame(link))) == large);
  EXPECT_EQ(must(dialer.runtime.block_on(read_frame(link))), to_bytes("!"));
}

TEST(Frame, ReadingFailsOnABadLengthAStallOrAnEarlyEnd) {
  // A bad length has to be refused on sight, though the peer stays and sends nothing more. Three
  // bytes are an incomplete length; 0, 0, 2, 0 announces 512 bytes, of which four come. A stall is
  // reported differently in the two places, an early end is not.
  const struct {
    Bytes sent;
    bool stays;
    const char* error;
  } cases[] = {
      {{0, 0, 0, 0}, true, "invalid frame length"},
      {{0, 0x10, 0, 1}, true, "invalid frame length"},
      {{0xff, 0xff, 0xff, 0xff}, true, "invalid frame length"},
      {{0, 0, 2}, true, "timed out waiting for frame"},
      {{0, 0, 2, 0, 'h', 'a', 'l', 'f'}, true, "timed out reading frame"},
      {{0, 0, 2}, false, "io: early eof"},
      {{0, 0, 2, 0, 'h', 'a', 'l', 'f'}, false, "io: early eof"},
  };
  for (const auto& test : cases) {
    const TlsPeer peer([&](TlsPeer& self) {
      self.send(test.sent);
      if (test.stays) self.stall();
    });
    Dialer dialer;
    Link link = must(dialer.open(peer.pin(), peer.addr(), "localhost", short_deadline));
    EXPECT_EQ(error_of(dialer.runtime.block_on(read_frame(link))), test.error);
  }
}

AppError write_until_failure(const TlsPeer& peer) {
  Dialer dialer;
  Link link = must(dialer.open(peer.pin(), peer.addr(), "localhost", short_deadline));
  // A peer that does not read still lets writes succeed until the buffers between the two are
  // full, hence the large body and the loop.
  const Bytes body(max_body_size);
  while (dialer.runtime.block_on(write_frame(link, body))) {
  }
  // The first failure may be the peer's reset; only a write after that would raise SIGPIPE.
  return dialer.runtime.block_on(write_frame(link, body)).error();
}

TEST(Frame, WritingFailsWhenThePeerIsGoneOrStopsReading) {
  // The temporary peer lives until the whole expression is done, and so through all the writes.
  EXPECT_EQ(write_until_failure(TlsPeer([](TlsPeer&) {})).kind(), AppError::Kind::Io);
  EXPECT_TRUE(is_connection_error(write_until_failure(TlsPeer(&TlsPeer::stall))));
}

TEST(Frame, AnOuterDeadlineCancelsTheWait) {
  const TlsPeer peer(&TlsPeer::stall);
  Dialer dialer;
  Link link = must(dialer.open(peer));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dialer.runtime.block_on(async::with_deadline(50ms, read_frame(link))));
  // The link has a deadline of its own. Ending in less than half of it shows that the outer one
  // stopped the read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, default_link_deadline / 2);
}

}  // namespace
}  // namespace mirelan::test
