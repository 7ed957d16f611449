/*
 * Feeds the decoders short inputs, each wrong in one way, and compares the exact complaint. The
 * first row is the smallest Commit that decodes: no proposals, and no path.
 */
#include "base/hex.hpp"
#include "mls/messages.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

using namespace mls;

TEST(Codec, RefusesWhatIsMalformedOrHasAnotherEncoding) {
  // In "bfffffff00" the length asks for 1,073,741,823 bytes and one follows. In "400000" the
  // length 0 takes two bytes where one would do.
  const std::pair<std::string_view, std::string_view> commits[] = {
      {"0000", "ok"},
      {"", "the input ends early"},
      {"00", "the input ends early"},
      {"bfffffff00", "the input ends early"},
      {"02020100", "the input ends early"},  // an element that reaches beyond its list
      {"000000", "bytes are left over"},
      {"400000", "a length is not in its shortest form"},
      {"8000000000", "a length is not in its shortest form"},
      {"c00000000000000000", "a length is not in its shortest form"},
      {"0002", "an optional value is neither present nor absent"},
      {"010300", "a type is unknown"},
  };
  for (const auto& [hex, verdict] : commits) EXPECT_EQ(error_of(decode<Commit>(*from_hex(hex))), verdict) << hex;
  // One byte over the limit.
  EXPECT_EQ(error_of(decode<NodeList>(encode(Bytes(max_list_size + 1)))), "a list is too long");
  EXPECT_EQ(error_of(decode_message(encode(uint16_t{2}, Message(Welcome{})))), "the protocol version is not MLS 1.0");
}

}  // namespace
}  // namespace mirelan::test
