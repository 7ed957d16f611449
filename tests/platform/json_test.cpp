/*
 * Tests reading and writing JSON for described types: structs, enums, a tagged variant, strings,
 * maps and byte arrays. expect_outcomes() reads each text as the given type and compares either
 * what is written back or the start of the error, so one table holds accepted and refused input.
 * Note, Safe and Signal each set a different option, which changes how they are read or written.
 */
#include <map>
#include <numeric>

#include "json/codec.hpp"
#include "support/results.hpp"

namespace mirelan::test {
namespace {

using testing::StartsWith;

// default is a C++ keyword, so the name carries an underscore, which the JSON leaves off; public_
// in Note works the same way.
enum class Colour { red, default_ };
BOOST_DESCRIBE_ENUM(Colour, red, default_)

struct Note {
  std::string text;
  std::optional<uint8_t> rank;
  bool public_ = false;
  std::vector<std::string> tags;

  // From this field on, a field left out keeps its default. rank stands before it: an object may
  // still leave it out, as it is optional, but an array must hold it, so ["a"] is refused and
  // ["a",null] is read.
  static constexpr std::string_view defaults_from = "public";
};
BOOST_DESCRIBE_STRUCT(Note, (), (text, rank, public_, tags))

struct Safe {
  SecretText word;
  std::vector<std::pair<Bytes, Secret>> pairs;
  std::map<std::string, int32_t> counts;
  Colour colour = Colour::red;
  std::optional<Note> note;

  // An empty note is left out of the written object, while Note, without this option, writes
  // "rank":null.
  static constexpr bool omits_absent = true;
};
BOOST_DESCRIBE_STRUCT(Safe, (), (word, pairs, counts, colour, note))

struct Ping {};
BOOST_DESCRIBE_STRUCT(Ping, (), ())

struct BigNumber {
  uint64_t value = 0;
};
BOOST_DESCRIBE_STRUCT(BigNumber, (), (value))

struct Signal : std::variant<Ping, BigNumber> {
  using variant::variant;
  static constexpr std::string_view tag_key = "t";
};

using Cases = std::vector<std::pair<std::string, std::string>>;

// Each text is read as a T. The expectation is how that is written again, or how the error begins.
template <class T>
void expect_outcomes(const Cases& cases) {
  for (const auto& [text, expected] : cases) {
    const auto value = json::read<T>(text);
    if (value) {
      EXPECT_EQ(json::write(*value), expected) << text;
    } else {
      EXPECT_THAT(value.error().text, StartsWith(expected)) << text;
    }
  }
}

TEST(Json, ReadsARecordFromAnObjectOrAnArray) {
  const std::string plain = R"({"text":"a","rank":null,"public":false,"tags":[]})";
  const std::string full = R"({"text":"a","rank":7,"public":true,"tags":["x","y"]})";
  // Unknown fields are skipped by form alone: 1e999 fits no double, and x may even occur twice.
  // Column 9 in the error is that of the closing brace, where it is certain that text will not
  // come.
  expect_outcomes<Note>({
      {R"({"text":"a"})", plain},
      {R"( { "tags" : [ "x" , "y" ] , "public":true,"rank":7,"te\u0078t":"a"} )", full},
      {R"({"x":{"text":[1e999,-0.5E+2,99999999999999999999999]},"text":"a","x":null})", plain},
      {R"(["a",null])", plain},
      {R"(["a",7,true,["x","y"]])", full},
      {R"(["a"])", "invalid length 1, expected struct Note with 4 elements"},
      {R"(["a",7,true,[],0])", "invalid length 5, expected 4 elements in sequence"},
      {"{\n\"rank\":1}", "missing field `text` at line 2 column 9"},
      {R"({"text":"a","rank":null,"rank":1})", "duplicate field `rank`"},
      {R"({"text":"a","public":null})", "invalid type: null, expected a boolean"},
      {R"({"text":"a","rank":256})", "invalid value"},
      {R"({"text":"a","rank":-1})", "invalid value"},
      {R"({"text":"a","rank":1.0})", "invalid type: floating point"},
      {R"("a")", "invalid type: string, expected struct Note"},
      {R"({"text":"a"},)", "trailing characters"},
  });
}

// The tag may come last, so fields before it can be interpreted only once it is known. In an array
// it comes first, and the lengths in the errors count what follows it: ["ping",1] has length 1.
TEST(Json, ReadsATaggedRecordWhereverItsTagStands) {
  expect_outcomes<Signal>({
      {R"({"value":18446744073709551615,"t":"big_number"})", R"({"t":"big_number","value":18446744073709551615})"},
      {R"({"t":"ping","value":"anything"})", R"({"t":"ping"})"},
      {R"(["big_number",1])", R"({"t":"big_number","value":1})"},
      {R"({"t":"big_number","value":18446744073709551616})", "invalid value"},
      {R"({"t":"ping","t":"ping"})", "duplicate field `t`"},
      {R"({"t":"Ping"})", "unknown variant `Ping`, expected one of `ping`, `big_number`"},
      {R"({"t":0})", "invalid type: number, expected variant identifier"},
      {R"({"value":1})", "missing field `t`"},
      {"[]", "missing field `t`"},
      {R"(["ping",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["big_number"])", "invalid length 0, expected struct variant Signal::BigNumber with 1 element "},
      {"null", "invalid type: null, expected internally tagged enum Signal"},
  });
}

TEST(Json, ReadsPairsMapsAndEnums) {
  // In a map the last of two equal keys wins, unlike in a struct: a ends as -2147483648, the
  // lowest int32_t, while one past the highest is refused. A pair needs exactly two items.
  expect_outcomes<Safe>({
      {R"(["w",[[[],[0, 9 ,255]]],{"a":1,"\n":2,"a":-2147483648},"default",null])",
       R"({"word":"w","pairs":[[[],[0,9,255]]],"counts":{"\n":2,"a":-2147483648},"colour":"default"})"},
      {R"(["w",[[[],[],[]]]])", "invalid length"},
      {R"(["w",[[[]]]])", "invalid length"},
      {R"(["w",[],{"a":2147483648}])", "invalid value"},
      {R"(["w",[],{},"blue"])", "unknown variant `blue`"},
  });
}

TEST(Json, RefusesMalformedTextEvenWhereItIsSkipped) {
  for (const std::string_view text : {"",
                                      "[1,]",
                                      "[,1]",
                                      "[1 2]",
                                      "{\"a\":1,}",
                                      "{\"a\" 1}",
                                      "{1:1}",
                                      "[1}",
                                      "01",
                                      "-",
                                      "1.",
                                      "1e",
                                      "+1",
                                      "nul",
                                      "truth",
                                      "\"a",
                                      "\"\n\"",
                                      "\"\\x\"",
                                      "\"\\u12\"",
                                      "\"\\u-123\"",
                                      "\"\\ud800\"",
                                      "\"\\udc00\\ud800\"",
                                      "\"\xc0\xaf\"",
                                      "\"12345678\xed\xa0\x80\"",
                                      "\"\\",
                                      "[[]"}) {
    // json::Raw asks for no particular type, so only the form can be at fault. Numbers and escapes
    // are checked too, and an escaped high surrogate needs a low one after it.
    EXPECT_FALSE(json::read<json::Raw>(text)) << text;
  }
}

TEST(Json, NestsAtMost127Deep) {
  // The outer object is one level and the arrays are depth - 1 more, so 127 means 126 brackets,
  // all inside a field that is skipped. At half a million levels, recursion without a limit could
  // exhaust the stack.
  const auto nested = [](size_t depth) {
    return R"({"text":"a","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_EQ(error_of(json::read<Note>(nested(127))), "ok");
  EXPECT_THAT(error_of(json::read<Note>(nested(128))), StartsWith("recursion limit exceeded"));
  EXPECT_THAT(error_of(json::read<Note>(nested(500'000))), StartsWith("recursion limit exceeded"));
}

TEST(Json, EscapesOnlyWhatItMustAndAlwaysWritesWhatCanBeRead) {
  expect_outcomes<std::string>({{R"("\"\\\/\b\f\n\r\t\u0001\u00e9\ud83d\ude00é")", R"("\"\\/\b\f\n\r\t\u0001é😀é")"}});
  EXPECT_EQ(json::write("a\xff"), "\"a\uFFFD\"");
  // Every ASCII character is tried at each of 17 places, so one that needs an escape turns up at
  // the start, in the middle and at the end of a run.
  for (size_t at = 0; at < 17; ++at) {
    for (int c = 0; c < 128; ++c) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(c);
      ASSERT_EQ(must(json::read<std::string>(json::write(text))), text);
    }
  }
}

TEST(Json, CarriesByteArrays) {
  Bytes every(100'000);
  // The count wraps from 255 to 0 in a byte, so every value occurs.
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(must(json::read<Bytes>(json::write(every))), every);
  for (const std::string_view text : {"[256,1]", "[1000,1]", "[01,1]", "[012,1]", "[,1,1]", "[1:,1]", "[1.5,1]",
                                      "[-1,1]", "[1,]", "[1,[2]]", "[1,2"}) {
    EXPECT_FALSE(json::read<Bytes>(text)) << text;
  }
}

TEST(Json, DebugTextShowsFieldsButNoSecret) {
  const Safe safe{.word = SecretText("hush"), .note = Note{.text = "\"é\"\n\x1b\u202e", .tags = {"x", "y"}}};
  // The é stays as it is, while the escape character and U+202E, which reverses the direction of
  // text, are written as code points.
  EXPECT_EQ(json::debug_text(safe),
            "Safe { word: <secret>, pairs: [], counts: [], colour: red, note: Some(Note { "
            R"(text: "\"é\"\n\u{1b}\u{202e}", rank: None, public: false, tags: ["x", "y"] }) })");
  EXPECT_EQ(json::debug_text(Signal(Ping{})), "Ping");
}

}  // namespace
}  // namespace mirelan::test
