/*
 * Moves length-prefixed bodies over a `Link` and puts the link's deadline around each transfer.
 * Reading takes two steps, because only the prefix tells how large the body is.
 */
#include "wire/frame.hpp"

#include "async/deadline.hpp"
#include "wire/length_prefix.hpp"
#include "wire/padding.hpp"

namespace mirelan {
namespace {

// An empty outer result means the deadline passed; otherwise the inner one is the link's own.
Task<Result<>> read_in_time(Link& link, std::span<uint8_t> bytes, std::string_view when_late) {
  const auto read = co_await async::with_deadline(link.deadline(), link.read(bytes));
  if (!read) co_return fail("{}", when_late);
  co_return *read;
}

}  // namespace

Task<Result<>> write_frame(Link& link, ByteView body) {
  const LengthPrefix prefix = length_prefix(body);
  const auto written = co_await async::with_deadline(link.deadline(), link.write(prefix, body));
  if (!written) co_return failure(IoError(std::errc::timed_out, "timed out writing frame"));
  co_return *written;
}

Task<Result<Bytes>> read_frame(Link& link) {
  LengthPrefix prefix{};
  CO_TRY(co_await read_in_time(link, prefix, "timed out waiting for frame"));
  const size_t size = read_length_prefix(prefix);
  // The peer chose this number, so it is bounded before memory is set aside for it.
  if (size == 0 || size > max_body_size) co_return fail("invalid frame length");

  Bytes body(size);
  CO_TRY(co_await read_in_time(link, body, "timed out reading frame"));
  co_return body;
}

}  // namespace mirelan
