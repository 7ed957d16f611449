// Reading the published test vectors. Where their folder is absent, a test of this fixture is skipped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <simdjson.h>

#include "base/hex.hpp"
#include "mls/classical_suites.hpp"
#include "mls/config.hpp"
#include "support/results.hpp"

namespace mirelan::test {

// A value of a vector file. Asking for what is not there throws, and so fails the test.
class Json {
 public:
  explicit Json(simdjson::dom::element element) : element_(element) {}

  Json operator[](std::string_view key) const { return Json(element_[key].value()); }
  std::vector<Json> list() const {
    std::vector<Json> items;
    for (const auto item : simdjson::dom::array(element_)) items.emplace_back(item);
    return items;
  }

  bool is_null() const { return element_.is_null(); }
  uint64_t number() const { return element_.get_uint64().value(); }
  std::string_view text() const { return element_.get_string().value(); }
  Bytes bytes() const { return from_hex(text()).value(); }

  template <class T = uint32_t>
  T as() const {
    return static_cast<T>(number());
  }
  template <class T>
  T decoded() const {
    return must(mls::decode<T>(bytes()));
  }
  template <class T>
  T message() const {
    return std::get<T>(must(mls::decode_message(bytes())).value);
  }

  const mls::Suite& suite() const { return classical_suite((*this)["cipher_suite"].number()); }

 private:
  simdjson::dom::element element_;
};

#define EXPECT_BYTES(actual, expected) EXPECT_EQ(to_hex(actual), (expected).text())

// The vectors' members go by any name, and most of their handshakes are in the clear.
inline mls::Config config_for(const mls::Suite& suite) {
  return {.suite = suite,
          .wire_formats = mls::WireFormatPolicy::public_handshakes_too,
          .accepts_credential = [](ByteView, ByteView) { return true; },
          .padding = 1,
          .ratchet = {.out_of_order_tolerance = 5, .maximum_forward_distance = 1000}};
}

class Vectors : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(MIRELAN_VECTORS)) GTEST_SKIP() << "no vectors in " << MIRELAN_VECTORS;
  }

  void for_each_case(const std::string& file, const auto& check) {
    const std::vector<Json> cases = Json(parser_.load(MIRELAN_VECTORS "/" + file + ".json").value()).list();
    ASSERT_FALSE(cases.empty());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(file + ", case " + std::to_string(i));
      check(cases[i]);
    }
  }

 private:
  simdjson::dom::parser parser_;
};

}  // namespace mirelan::test
