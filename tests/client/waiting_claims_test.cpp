// What waits for an answer, and whose turn the heartbeat's one more request is, without a link.
#include <gmock/gmock.h>

#include "client/journal.hpp"
#include "client/request_turns.hpp"
#include "json/codec.hpp"

namespace mirelan {
namespace {

// Stands in for the check whether a nick must be asked about: "newa" and "news" need a question,
// while "old" and the empty nick of a notice or delivery do not. The account plays no part.
const NeedsAsking asks_about_unknown = [](const std::string& nick, const std::string&) {
  return nick.starts_with("new");
};

AwaitedClaim line(std::string account, std::string nick, std::string conversation = "#c", std::string pin = "p") {
  return {.pin = std::move(pin),
          .nick = std::move(nick),
          .account = std::move(account),
          .conversation = std::move(conversation),
          .text = "hi"};
}

// Without a nick it needs no question under asks_about_unknown, so it can only wait behind an
// earlier claim of its account in the same conversation.
AwaitedClaim notice(std::string account, std::string conversation = "#c") {
  return {.pin = "p", .account = std::move(account), .conversation = std::move(conversation), .notice = LineKind::sys};
}

// The conversation stays empty: a direct is tied to later directs by its account, and to
// deliveries by welcome_group.
AwaitedClaim direct(std::string account, std::string nick, std::optional<std::string> welcome_group = {}) {
  return {.pin = "p",
          .nick = std::move(nick),
          .account = std::move(account),
          .direct = server_msg::Direct{.from = "x", .blob = "b", .kind = "direct"},
          .welcome_group = std::move(welcome_group)};
}

// Carries neither account nor conversation, so the group id is all that ties it to another claim.
AwaitedClaim delivery(std::string group_id) {
  return {.pin = "p", .delivery = server_msg::Delivery{.group_id = std::move(group_id), .blob = "b", .kind = "app"}};
}

TEST(WaitingClaims, WhatWaitsHoldsUpOnlyItsSendersConversationItsGroupOrItsSendersDirects) {
  struct Case {
    AwaitedClaim earlier;
    AwaitedClaim later;
    bool waits;
  };
  // A line of "a" in "#c" holds up the lines and notices of "a" there, but nothing in "#other",
  // nothing of "b" and no delivery. A direct holds up directs of its account but not its lines,
  // and with welcome group "g1" it also holds up deliveries to "g1", not to "g2".
  const Case cases[] = {
      {line("a", "newa"), line("a", "old"), true},
      {line("a", "newa"), notice("a"), true},
      {notice("a"), line("a", "old"), true},
      {line("a", "newa"), line("b", "old"), false},
      {line("a", "newa"), notice("b"), false},
      {line("a", "newa"), notice(""), false},
      {line("a", "newa"), line("a", "old", "#other"), false},
      {direct("a", "newa"), direct("a", "old"), true},
      {direct("a", "newa"), direct("b", "old"), false},
      {direct("a", "newa"), line("a", "old"), false},
      {direct("a", "newa", "g1"), delivery("g1"), true},
      {direct("a", "newa", "g1"), delivery("g2"), false},
      {delivery("g1"), delivery("g1"), true},
      {line("a", "newa"), delivery("g1"), false},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    WaitingClaims claims;
    claims.add(cases[index].earlier);
    EXPECT_EQ(claims.holds_up(cases[index].later), cases[index].waits) << "case " << index;
    // No later claim has a nick that starts with "new", so none waits for a question of its own
    // and must_wait has to agree with holds_up.
    EXPECT_EQ(claims.must_wait(cases[index].later, asks_about_unknown), cases[index].waits) << "case " << index;
  }
}

TEST(WaitingClaims, LetsThroughInEachSendersOrderAndAsksAboutLinesBeforeDirects) {
  WaitingClaims claims;
  claims.add(direct("s", "news"));
  claims.add(line("a", "newa"));
  claims.add(line("a", "old"));
  claims.add(line("b", "old"));
  // Claims 0 and 1 need a question and 2 waits behind 1, so 3 is the first that may pass. The
  // question goes to the line at 1 although the direct at 0 came earlier.
  EXPECT_EQ(claims.next_ready(asks_about_unknown), 3);
  EXPECT_EQ(claims.next_question(asks_about_unknown), 1);

  // Now only "news" is unknown, as if "newa" had been answered. Taking claim 1 shifts the later
  // ones down, so the line with "old" that was at 2 is the next one ready at 1, and the direct at
  // 0 is left to ask about.
  const NeedsAsking answered = [](const std::string& nick, const std::string&) { return nick == "news"; };
  EXPECT_EQ(claims.next_ready(answered), 1);
  EXPECT_EQ(claims.take(1).account, "a");
  EXPECT_EQ(claims.next_ready(answered), 1);
  EXPECT_EQ(claims.next_question(answered), 0);
}

// A relay that cuts the link over every question holds up a claim five times at most.
TEST(WaitingClaims, AClaimWhoseQuestionsLoseTheLinkIsLetThrough) {
  WaitingClaims claims;
  claims.add(line("a", "newa"));
  for (int lost = 0; lost < 5; ++lost) {
    EXPECT_EQ(claims.next_question(asks_about_unknown), 0);
    // After each of the first four losses the claim is still due for its question. After the fifth
    // it is no longer asked about and becomes ready, though its nick is still unknown.
    claims.count_lost_link(0);
  }
  EXPECT_EQ(claims.next_question(asks_about_unknown), std::nullopt);
  EXPECT_EQ(claims.next_ready(asks_about_unknown), 0);
}

// Claims are counted by everything that is stored of them.
TEST(WaitingClaims, OverflowsAtSixtyFourClaimsOrAMebibyteOfWhatIsKept) {
  // Enlarges one field of a short line, so that a row overflows early only if that very field is
  // weighed.
  const auto with = [](auto fill) {
    AwaitedClaim claim = line("a", "newa");
    fill(claim);
    return claim;
  };
  // Three claims with this fill hold 900,000 bytes, under the 1,048,576 of a mebibyte, and a
  // fourth makes 1,200,000. Short lines stay far below that and meet the other limit: 64 fit and
  // the 65th overflows.
  const std::string large(300'000, 'x');
  struct Case {
    const char* what;
    AwaitedClaim claim;
    size_t fits;
  };
  const Case cases[] = {
      {"short lines", line("a", "newa"), 64},
      {"text", with([&](AwaitedClaim& c) { c.text = large; }), 3},
      {"file name", with([&](AwaitedClaim& c) { c.file = FileMeta{.name = large}; }), 3},
      {"file type", with([&](AwaitedClaim& c) { c.file = FileMeta{.mime = large}; }), 3},
      {"file key", with([&](AwaitedClaim& c) { c.file = FileMeta{.key = SecretText(large)}; }), 3},
      {"conversation", with([&](AwaitedClaim& c) { c.conversation = large; }), 3},
      {"direct", with([&](AwaitedClaim& c) { c.direct = server_msg::Direct{.from = large}; }), 3},
      {"welcome group", with([&](AwaitedClaim& c) { c.welcome_group = large; }), 3},
  };
  for (const Case& each : cases) {
    WaitingClaims claims;
    for (size_t count = 0; count < each.fits; ++count) claims.add(each.claim);
    EXPECT_EQ(claims.overflowing(), std::nullopt) << each.what;
    claims.add(each.claim);
    // Index 0 is the oldest claim, not the one whose arrival went over the limit.
    EXPECT_EQ(claims.overflowing(), 0) << each.what;
  }
}

TEST(WaitingClaims, RenamesAndForgetsAConversationOrWhatAnAccountSent) {
  WaitingClaims claims;
  claims.add(line("a", "newa", "@a"));
  claims.add(line("b", "newb", "@a"));
  claims.add(line("b", "newb", "@b"));
  // Both lines in "@a" move, whoever sent them, so forgetting "ann" drops two claims and the one
  // in "@b" slides to index 0.
  claims.rename("@a", "ann");
  EXPECT_EQ(claims[0].conversation, "ann");
  EXPECT_EQ(claims[2].conversation, "@b");
  claims.forget("ann");
  ASSERT_EQ(claims.size(), 1);
  EXPECT_EQ(claims[0].conversation, "@b");
  claims.add(line("a", "newa", "@b"));
  // Both claims are in "@b" by now, so only a match on the account can leave the line of "a"
  // behind.
  claims.forget_account("b");
  ASSERT_EQ(claims.size(), 1);
  EXPECT_EQ(claims[0].account, "a");
}

// A journal stored before the claims became a record of their own still loads, and is stored the same again.
TEST(WaitingClaims, StoreAsTheListThatTheJournalAlwaysHeld) {
  // The stored claim has no keys for file, delivery, welcome_group or notice. A field added to
  // AwaitedClaim must likewise be allowed to be absent, or older journals stop loading.
  const std::string stored =
      R"({"unsent":[],"announcements":[],"awaited_files":[],"recent_pushes":[],"unheard_queries":[],)"
      R"("replaced_groups":[],"pending_joins_pin":"","departures":[],"awaited_claims":[{"pin":"p","nick":"newa",)"
      R"("account":"a","conversation":"#c","is_action":false,"text":"hi","direct":null,"links_lost":2}]})";
  const StoredJournal journal = json::read<StoredJournal>(stored).value();
  ASSERT_EQ(journal.awaited_claims.size(), 1);
  EXPECT_EQ(journal.awaited_claims[0].links_lost, 2);
  // The two lost links came back with the claim and are below the limit of five, so its question
  // is still due.
  EXPECT_EQ(journal.awaited_claims.next_question(asks_about_unknown), 0);
  const std::string again = json::write(journal.awaited_claims);
  // The prefix pins a bare array and the order of the first four fields; an object wrapped around
  // the list would fail here.
  EXPECT_TRUE(again.starts_with(R"([{"pin":"p","nick":"newa","account":"a","conversation":"#c")")) << again;
}

// The turns of a user who has a message every time, and of one who only types, while questions are always due.
TEST(RequestTurns, AQuestionGoesWithinThreeTurnsAndHoldsUpAMessageByOne) {
  using enum Turn;
  struct Case {
    const char* what;
    Due due;
    std::vector<Turn> turns;
  };
  // While a message is always due, a question lets two messages pass and takes the third turn,
  // then the wait starts over. Against typing alone the question goes first and the two alternate.
  // Typing gets no turn while a message is due, and cover fills a turn when nothing is.
  const Case cases[] = {
      {"idle", {}, {cover, cover, cover}},
      {"only questions", {.question = true}, {question, question, question}},
      {"only messages", {.message = true}, {message, message, message}},
      {"messages and questions", {.message = true, .question = true}, {message, message, question, message}},
      {"all three", {true, true, true}, {message, message, question, message, message, question}},
      {"typing and questions", {.typing = true, .question = true}, {question, typing, question, typing}},
      {"messages and typing", {.message = true, .typing = true}, {message, message, message}},
  };
  for (const Case& each : cases) {
    // next() depends on the turns taken before, so each case starts afresh and keeps one object
    // throughout.
    RequestTurns turns;
    std::vector<Turn> taken;
    for (size_t turn = 0; turn < each.turns.size(); ++turn) taken.push_back(turns.next(each.due));
    EXPECT_EQ(taken, each.turns) << each.what;
  }
}

TEST(RequestTurns, AQuestionThatComesLaterWaitsFromThen) {
  RequestTurns turns;
  EXPECT_EQ(turns.next({.message = true}), Turn::message);
  EXPECT_EQ(turns.next({.message = true}), Turn::message);
  // The two turns before this one had no question due and do not count towards its wait. Two more
  // messages go first, and the question takes the fifth turn.
  EXPECT_EQ(turns.next({.message = true, .question = true}), Turn::message);
  EXPECT_EQ(turns.next({.message = true, .question = true}), Turn::message);
  EXPECT_EQ(turns.next({.message = true, .question = true}), Turn::question);
  EXPECT_EQ(turns.next({.typing = true}), Turn::typing);
}

}  // namespace
}  // namespace mirelan
