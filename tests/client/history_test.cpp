// The stored history under floods: its bounds, who gives way, and the attachment files that go with the lines.
#include <atomic>

#include <fmt/format.h>

#include "attachment/sealing.hpp"
#include "base/base64.hpp"
#include "base/hex.hpp"
#include "os/files.hpp"
#include "scene.hpp"
#include "vault/paths.hpp"

namespace mirelan {

void PrintTo(const StoredConversation& conversation, std::ostream* out) {
  *out << conversation.pin.value_or("(none)") << " " << conversation.target;
}

namespace test {
namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::Field;
using testing::IsSupersetOf;
using testing::UnorderedElementsAreArray;

constexpr size_t max_lines = 2'000;
constexpr size_t max_text_bytes = 16 * 1024 * 1024;

class Flood : public Scene {
 protected:
  // Each heartbeat takes as many messages as one answer holds, which is how a member floods at full speed.
  void flood(Impostor& member, size_t count, size_t text_size = 8, size_t per_answer = 100) {
    flood_at(relay, member, count, text_size, per_answer);
  }
  void flood_at(TestRelay& at, Impostor& member, size_t count, size_t text_size, size_t per_answer) {
    for (size_t sent = 0; sent < count;) {
      server_msg::Snapshot snapshot;
      for (; sent < count && snapshot.items.size() < per_answer; ++sent) {
        const std::string text = fmt::format("{:0>{}}", sent, text_size);
        snapshot.items.push_back(member.sealed_chat({.kind = "msg", .nick = "flood", .text = text}));
      }
      at.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
      alice.beat();
    }
  }

  // A stranger's query, opened the way a peer opens one. Its nick is only claimed, so the query goes by the account.
  Impostor& open_query(const std::string& nick) { return open_query_at(relay, nick); }
  Impostor& open_query_at(const TestRelay& at, const std::string& nick) {
    Impostor& stranger = strangers.emplace_back(at);
    alice.connect(at);  // for another key package
    const Bytes group_id = stranger.query_id(alice.account());
    const std::string welcome = stranger.new_welcome(group_id, {alice.account()});
    stranger.send(alice.account(), {.t = "welcome", .name = nick, .group_id = to_hex(group_id), .welcome = welcome});
    stranger.send(alice.account(), {.t = "query", .from_nick = nick, .from_fp = stranger.fingerprint()});
    alice.beat();
    alice.beat();  // the answer about the nick lets the welcome through
    EXPECT_THAT(alice.log(stranger.account()), Contains("sys: joined"));
    return stranger;
  }

  // Lines that cost no signature: hints in the status view, which takes no messages.
  void fill_status(size_t count) {
    alice->set_active("status");
    for (size_t i = 0; i < count; ++i) must(alice->send_message(LineKind::msg, "a hint"));
  }

  size_t stored_lines() {
    size_t count = 0;
    for (const char* target : {"status", "#mirelan", "bob", "#ops"}) count += alice->history(target).size();
    return count;
  }

  void talk_with_bob() {
    alice.type("/query bob");
    alice.type("hello bob");
    settle();
    bob.type("hello alice");
    settle();
  }

  Person& alice = arrive("alice");
  Person& bob = arrive("bob");
  std::deque<Impostor> strangers;
};

// Whichever conversation holds fewer lines than the flooded one keeps them, the status view too.
TEST_F(Flood, AMemberFloodingOneChannelTrimsOnlyThatChannel) {
  talk_with_bob();
  fill_status(900);
  const Lines query = alice.log("bob");
  const Lines status = alice.log("status");
  Impostor& mallory = infiltrate();
  flood(mallory, 1'200);

  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(alice.log("bob"), query) << run;
    EXPECT_EQ(alice.log("status"), status) << run;
    EXPECT_EQ(stored_lines(), max_lines) << run;
    EXPECT_THAT(alice.last_line("#mirelan"), EndsWith("> 00001199")) << run;
    alice.restart();
  }
}

TEST_F(Flood, FailuresThatAStrangerRepeatsAreStoredOnce) {
  talk_with_bob();
  const Lines query = alice.log("bob");
  alice.troubles();
  Impostor mallory{relay};
  server_msg::Snapshot snapshot;
  for (size_t i = 0; i < max_lines + 100; ++i) {
    const DirectEnvelope welcome{.t = "welcome", .name = fmt::format("n{}", i), .welcome = "not Base64!"};
    const std::string blob = to_base64(bytes_of(write_direct_envelope(welcome)));
    snapshot.items.push_back({"direct", std::nullopt, mallory.account(), blob});
  }
  relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
  for (int question = 0; question <= 4; ++question) alice.beat();  // one about each of the few nicks asked about

  EXPECT_THAT(alice.troubles(), ElementsAre("status: bad welcome"));
  alice.restart();
  EXPECT_EQ(alice.log("bob"), query);
  EXPECT_THAT(alice.log("status"), Contains("fail: bad welcome").Times(1));
}

// Alice has written in "#mirelan", so that a stranger's query cannot take its lines, even though it holds more.
TEST_F(Flood, AStrangersQueryCannotPushOutAChannelTheUserWroteIn) {
  Impostor& mallory = infiltrate();
  alice.type("hello all");
  flood(mallory, 1'100);
  alice.restart();  // what the user took part in is saved
  alice.connect(relay);
  const Lines channel = alice.log("#mirelan");
  Impostor& trudy = open_query("trudy");
  flood(trudy, 1'000);

  EXPECT_EQ(alice.log("#mirelan"), channel);
  EXPECT_EQ(alice.log(trudy.account()).size() + stored_lines(), max_lines);
  EXPECT_THAT(alice.last_line(trudy.account()), EndsWith("> 00000999"));
}

TEST_F(Flood, LongLinesAreBoundToSixteenMebibytesInAll) {
  talk_with_bob();
  const Lines query = alice.log("bob");
  Impostor& mallory = infiltrate();
  constexpr size_t long_line = 600'000;
  flood(mallory, max_text_bytes / long_line + 4, long_line, 1);

  size_t text = 0;
  for (const HistoryLine& line : alice->history("#mirelan")) text += line.text.size();
  EXPECT_LE(text, max_text_bytes);
  EXPECT_GT(text, max_text_bytes - 2 * long_line);
  EXPECT_LT(fs::file_size(alice.state_path()), max_text_bytes + 1024 * 1024);
  alice.restart();
  EXPECT_EQ(alice.log("bob"), query);
}

// Every relay has a "#mirelan". A member who floods it on one relay trims that relay's only, and that the user wrote in
// the other's spares nothing of this one.
TEST_F(Flood, AFloodOnOneRelayTrimsNothingOfAnothers) {
  alice.type("hello all");
  bob.type("hello alice");
  settle();
  const Lines channel = alice.log("#mirelan");
  ASSERT_THAT(channel, IsSupersetOf({"<alice> hello all", "<bob> hello alice"}));

  TestRelay other(RelayMode::sync);
  alice.connect(other);
  Impostor& member = strangers.emplace_back(other);
  member.enter_default_channel([&] {
    for (int beat = 0; beat < 3; ++beat) alice.beat();
  });
  constexpr size_t long_line = 600'000;
  const auto long_lines = [&](std::string_view target) {
    return std::ranges::count(alice->history(target), long_line,
                              [](const HistoryLine& line) { return line.text.size(); });
  };
  flood_at(other, member, 30, long_line, 1);
  const auto flooded = long_lines("#mirelan");
  EXPECT_LT(flooded, 30);
  EXPECT_GT(flooded, 30 - 4);

  alice.restart();  // where the user took part is saved for each relay
  alice.connect(other);
  Impostor& trudy = open_query_at(other, "trudy");
  flood_at(other, trudy, 3, long_line, 1);
  EXPECT_EQ(long_lines(trudy.account()), 3) << "the channel here holds the most, and gives way";
  EXPECT_EQ(long_lines("#mirelan"), flooded - 3);

  alice.connect(relay);
  EXPECT_THAT(alice.log("#mirelan"), IsSupersetOf(channel));
}

// A relay hands its last batch again when the link is lost before the next request confirms it. What the client keeps
// of the pushes that it applied is each relay's, so a visit to a busy relay meanwhile pushes none of them out.
TEST_F(Flood, ABatchThatARelayHandsAgainAfterAVisitToABusyOneIsAppliedOnce) {
  bob.type("hello alice");
  settle();  // and the relay has said who holds "bob"
  bob.type("last words");
  bob.beat();
  relay.once<client_msg::Cover>(Verdict::cut_before(), alice.account());
  alice.beat();
  ASSERT_EQ(alice.last_line("#mirelan"), "<bob> last words");
  ASSERT_FALSE(alice.status().connected);

  TestRelay busy(RelayMode::sync);
  alice.connect(busy);
  Impostor& member = strangers.emplace_back(busy);
  member.enter_default_channel([&] {
    for (int beat = 0; beat < 3; ++beat) alice.beat();
  });
  flood_at(busy, member, 300, 8, 100);
  ASSERT_THAT(alice.last_line("#mirelan"), EndsWith("> 00000299"));

  alice.troubles();
  std::atomic<size_t> handed_again = 0;  // set on the relay's thread
  relay.once<client_msg::Sync>(
      Verdict::rewrite([&](ServerMsg& reply) { handed_again = std::get<server_msg::Snapshot>(reply).items.size(); }));
  alice.connect(relay);
  EXPECT_GT(handed_again, 0);
  EXPECT_THAT(alice.log("#mirelan"), Contains("<bob> last words").Times(1));
  EXPECT_EQ(alice.last_line("#mirelan"), "<bob> last words");
  EXPECT_THAT(alice.troubles(), IsEmpty());
}

TEST_F(Flood, AnAttachmentFileGoesWithTheLastLineThatNamesIt) {
  talk_with_bob();
  const fs::path files = files_dir_path(alice.vault_path());
  EXPECT_EQ(error_of(alice.finish(alice->send_file("own.txt", "", {1, 2, 3}))), "ok");
  const std::string own = alice->history("bob").back().file_id.value();
  bob->set_active("#mirelan");
  EXPECT_EQ(error_of(bob.finish(bob->send_file("bobs.txt", "", {4, 5, 6}))), "ok");
  settle();
  const std::string bobs = alice->history("#mirelan").back().file_id.value();
  ASSERT_TRUE(fs::exists(files / bobs));

  fill_status(950);
  Impostor& mallory = infiltrate();
  flood(mallory, 1'100);
  EXPECT_FALSE(fs::exists(files / bobs)) << "its line is gone";
  EXPECT_TRUE(fs::exists(files / own));

  const std::string leftover(64, 'c');
  for (const std::string& name : {leftover, std::string("notes.txt")}) must(os::replace_file(files / name, Bytes{7}));
  alice.restart();
  EXPECT_FALSE(fs::exists(files / leftover));
  EXPECT_TRUE(fs::exists(files / "notes.txt"));
  EXPECT_TRUE(fs::exists(files / own));
  EXPECT_TRUE(must(alice->build_attachment_preview(own)).has_value());
}

// A stored file serves a later line only as the file that the line describes. Were it taken at the size that the line
// claims, the bound would count a gibibyte that nobody holds, and the user's next file would push out the user's own.
TEST_F(Flood, ALineThatLiesAboutAStoredFilesSizeDeletesNoOtherFile) {
  const fs::path files = files_dir_path(alice.vault_path());
  alice->set_active("#mirelan");
  EXPECT_EQ(error_of(alice.finish(alice->send_file("own.txt", "", {1, 2, 3}))), "ok");
  const std::string own = alice->history("#mirelan").back().file_id.value();
  Impostor& trudy = open_query("trudy");
  const std::string query = trudy.account();
  const SealedAttachment file = must(seal_attachment("four.txt", "text/plain", bytes_of("four")));
  trudy.ask(client_msg::PutBlob{file.meta.id, 0, true, to_base64(file.sealed)});
  const auto offer = [&](uint64_t size) {
    FileMeta meta = file.meta;
    meta.size = size;
    return trudy.sealed_chat({.kind = "file", .nick = "flood", .file = meta});
  };
  relay.once<client_msg::Sync>(Verdict::answer({server_msg::Snapshot{.items = {offer(4)}}}));
  alice.beat();
  alice.beat();  // the answer about the nick lets the line through
  const size_t before_file = alice->history(query).size() - 1;
  ASSERT_EQ(alice.last_line(query), fmt::format("<flood · {}> sends four.txt", query.substr(0, 4)));
  flood(trudy, max_lines - stored_lines() - alice->history(query).size());

  server_msg::Snapshot snapshot;
  for (size_t i = 0; i <= before_file; ++i) {
    snapshot.items.push_back(trudy.sealed_chat({.kind = "msg", .nick = "flood", .text = "push"}));
  }
  snapshot.items.push_back(offer((uint64_t{1} << 30) - 3));
  snapshot.items.push_back(offer(0));
  snapshot.items.push_back(offer(4));  // the honest one
  relay.once<client_msg::Sync>(Verdict::answer({std::move(snapshot)}));
  alice.beat();
  EXPECT_THAT(alice.log(query), Contains("fail: attachment failed: file size mismatch").Times(2));
  EXPECT_EQ(alice.last_line(query), fmt::format("<flood · {}> sends four.txt", query.substr(0, 4)));

  EXPECT_EQ(error_of(alice.finish(alice->send_file("next.txt", "", {4, 5, 6}))), "ok");
  alice.restart();
  EXPECT_TRUE(fs::exists(files / own));
  EXPECT_TRUE(must(alice->build_attachment_preview(own)).has_value());
}

// A line of an attachment of `size` bytes, 8 MiB unless said.
constexpr uint64_t attachment_size = 8 << 20;
HistoryLine file_line(std::string target, std::string id, uint64_t size = attachment_size) {
  return HistoryLine{.target = std::move(target),
                     .nick = "x",
                     .text = "a.bin",
                     .kind = "file",
                     .file_id = std::move(id),
                     .file_name = "a.bin",
                     .file_size = size};
}

// Lines that name one file with sizes that differ, all of them pushed out: the bound then counts only the files that
// are left, a gibibyte of them in all.
TEST(StoredHistoryBounds, TakeOffWhatTheFirstLineOfAFileAdded) {
  constexpr uint64_t room = (uint64_t{1} << 30) - attachment_size;
  const auto took_part = [](const auto&, std::string_view target) { return target == "bob"; };
  const std::vector<uint64_t> cases[] = {{4, room}, {room, 0}, {0, room}, {room, 4, 0}};
  for (const std::vector<uint64_t>& sizes : cases) {
    StoredHistory history;
    history.append(file_line("bob", "own"), took_part);
    for (const uint64_t size : sizes) history.append(file_line("@s", "lying", size), took_part);
    for (size_t i = 0; i < max_lines; ++i) history.append({.target = "@s", .text = "push", .kind = "msg"}, took_part);
    ASSERT_EQ(history.take_unnamed_files(), std::vector<std::string>{"lying"}) << sizes[0];

    for (int id = 0; id < 127; ++id) history.append(file_line("#mirelan", fmt::format("{}", id)), took_part);
    EXPECT_THAT(history.take_unnamed_files(), IsEmpty()) << sizes[0];
    history.append(file_line("#mirelan", "127"), took_part);
    EXPECT_THAT(history.take_unnamed_files(), ElementsAre("0")) << sizes[0];
    EXPECT_TRUE(history.names_file("own"));
  }
}

// Each attachment is up to 8 MiB, so a member who sends one after another would fill the disk long before the
// lines that name them run out.
TEST(StoredHistoryBounds, AttachmentsTakeAGibibyteInAllAndGoWithTheirOldestLines) {
  const auto took_part = [](const auto&, std::string_view target) { return target == "bob"; };
  StoredHistory history;
  history.append(file_line("bob", "own"), took_part);
  for (int id = 0; id < 200; ++id) history.append(file_line("#mirelan", fmt::format("{}", id)), took_part);
  history.append({.target = "#mirelan", .nick = "x", .text = "still here", .kind = "msg"}, took_part);

  std::vector<std::string> expected_gone;
  for (int id = 0; id < 73; ++id) expected_gone.push_back(fmt::format("{}", id));
  EXPECT_EQ(history.take_unnamed_files(), expected_gone);
  EXPECT_TRUE(history.names_file("own"));
  EXPECT_TRUE(history.names_file("199"));
  EXPECT_EQ(history.lines().size(), 1 + 127 + 1);
  EXPECT_EQ(history.lines().back().text, "still here");
}

using Relay = std::optional<std::string>;
struct Batch {
  Relay pin;
  std::string target;
  size_t lines;
};

StoredConversation mark(std::string target, Relay pin) { return {.target = std::move(target), .pin = std::move(pin)}; }

// The user took part where the history has it marked, as in the client.
void store(StoredHistory& history, const Batch& batch) {
  const auto took_part = [&](const Relay& relay, std::string_view target) {
    return history.marked_taken_part(relay, target);
  };
  for (size_t i = 0; i < batch.lines; ++i) {
    history.append({.target = batch.target, .nick = "x", .text = "hi", .kind = "msg", .pin = batch.pin}, took_part);
  }
}

size_t kept(const StoredHistory& history, const Relay& pin, std::string_view target) {
  return std::ranges::count_if(history.lines(),
                               [&](const HistoryLine& line) { return line.pin == pin && line.target == target; });
}

// Lines on relays "a" and "b" or under none, then a flood: how many of each batch are left.
TEST(StoredHistoryBounds, EachRelaysConversationsCountApart) {
  struct Case {
    std::string_view what;
    std::vector<Batch> batches;  // the last one floods
    std::vector<StoredConversation> marked;
    std::vector<size_t> left;
  };
  const Case cases[] = {
      {"a flood on b", {{"a", "#mirelan", 500}, {"b", "#mirelan", 2'000}}, {}, {500, 1'500}},
      {"lines under no relay", {{{}, "#mirelan", 500}, {"b", "#mirelan", 2'000}}, {}, {500, 1'500}},
      {"a mark on a spares nothing on b",
       {{"a", "#mirelan", 300}, {"b", "#mirelan", 1'200}, {"b", "@s", 600}},
       {mark("#mirelan", "a")},
       {300, 1'100, 600}},
      {"a mark on b spares b's",
       {{"a", "#mirelan", 300}, {"b", "#mirelan", 1'200}, {"b", "@s", 600}},
       {mark("#mirelan", "b")},
       {300, 1'200, 500}},
  };
  for (const Case& test : cases) {
    StoredHistory history;
    for (const StoredConversation& marked : test.marked) history.mark_taken_part(marked.pin, marked.target);
    for (const Batch& batch : test.batches) store(history, batch);
    std::vector<size_t> left;
    for (const Batch& batch : test.batches) left.push_back(kept(history, batch.pin, batch.target));
    EXPECT_EQ(left, test.left) << test.what;
  }
}

// A query's lines take their peer's account id on one relay: its tally and its mark go with them, and the query of
// that name on another relay keeps its own, unless they move on every relay.
TEST(StoredHistoryBounds, ARenameMovesOneRelaysLinesAndMarks) {
  StoredHistory history;
  history.mark_taken_part("a", "sam");
  history.mark_taken_part("b", "sam");
  store(history, {"a", "sam", 1'200});
  store(history, {"b", "sam", 300});
  history.rename("sam", "a0", "a");
  EXPECT_EQ(history.lines_of("a0", "a").size(), 1'200);
  EXPECT_EQ(history.lines_of("sam", "b").size(), 300);
  EXPECT_TRUE(history.marked_taken_part("a", "a0"));
  EXPECT_FALSE(history.marked_taken_part("a", "sam"));
  EXPECT_TRUE(history.marked_taken_part("b", "sam"));
  EXPECT_TRUE(history.keeps("a0", "a"));
  EXPECT_FALSE(history.keeps("sam", "a"));
  EXPECT_FALSE(history.keeps("a0", "b"));
  EXPECT_FALSE(history.keeps("a0", std::nullopt)) << "only lines under no relay show while none is in scope";

  store(history, {"b", "sam", 600});
  EXPECT_EQ(kept(history, "a", "a0"), 1'100) << "it holds the most";
  EXPECT_EQ(kept(history, "b", "sam"), 900);

  history.mark_taken_part("c", "sam");
  history.rename_everywhere("sam", "b0");
  EXPECT_EQ(history.lines_of("b0", "b").size(), 900);
  EXPECT_TRUE(history.marked_taken_part("c", "b0")) << "a relay with a mark and no lines";
  EXPECT_FALSE(history.keeps("sam", "b"));
}

// What the user took part in, as a record of each version has it, and as it is saved again. The last version kept
// lines and marks by the relay's address: each goes to the pin saved for it, or to none that shows, for good.
TEST(StoredHistoryBounds, MarksOfEachRelayLoadFromAnOlderRecordAndAreSaved) {
  const std::string pin_a(128, 'a'), pin_b(128, 'b');
  const std::vector<HistoryLine> lines = {
      {.target = "#mirelan", .nick = "ann", .text = "hi", .kind = "msg", .server = "a:1"},
      {.target = "#mirelan", .nick = "bob", .text = "hi", .kind = "msg", .server = "b:1"},
      {.target = "#mirelan", .nick = "ann", .text = "old", .kind = "msg"},
      {.target = "bob", .nick = "ann", .text = "ann joined", .kind = "sys", .server = "b:1"},
      {.target = "#den", .nick = "bob", .text = "hi", .kind = "msg", .server = "b:1"},
      {.target = "#den", .nick = "eve", .text = "hi", .kind = "msg", .server = "gone:1"},
  };
  const auto by_address = [](std::string target, std::string addr) {
    return StoredConversation{.target = std::move(target), .server = std::move(addr)};
  };
  struct Case {
    std::string_view what;
    std::vector<std::string> by_name;
    std::vector<StoredConversation> by_relay;
    std::vector<StoredConversation> loaded;
  };
  const Case cases[] = {
      {"no marks: the own lines tell", {}, {}, {mark("#mirelan", {}), mark("#mirelan", pin_a)}},
      {"by name: on each relay that holds its lines",
       {"#mirelan", "bob", "#gone"},
       {},
       {mark("#mirelan", {}), mark("#mirelan", pin_a), mark("#mirelan", pin_b), mark("bob", pin_b)}},
      {"by address",
       {},
       {by_address("#mirelan", "b:1"), by_address("#lab", "gone:1")},
       {mark("#lab", unclaimed_relay), mark("#mirelan", pin_b)}},
      {"by pin", {}, {mark("#mirelan", pin_b), mark("#lab", "c")}, {mark("#lab", "c"), mark("#mirelan", pin_b)}},
  };
  for (const Case& test : cases) {
    VaultPlain vault{.history = lines,
                     .pins = {{"b:1", pin_b}},
                     .servers = {{.name = "a", .addr = "a:1", .pin = pin_a}},
                     .took_part = test.by_name,
                     .took_part_in = test.by_relay};
    StoredHistory history(vault, "ann");
    const std::vector<Relay> pins = {pin_a, pin_b, {}, pin_b, pin_b, unclaimed_relay};
    ASSERT_EQ(history.lines().size(), pins.size());
    for (size_t i = 0; i < pins.size(); ++i) EXPECT_EQ(history.lines()[i].pin, pins[i]) << test.what << " " << i;
    EXPECT_THAT(history.lines_of("#den", pin_b), ElementsAre(Field(&HistoryLine::nick, "bob"))) << test.what;

    const VaultPlain saved = history.lend(vault, [&] { return vault; });
    EXPECT_THAT(saved.took_part_in, UnorderedElementsAreArray(test.loaded)) << test.what;
    EXPECT_THAT(saved.took_part, IsEmpty()) << test.what;
    VaultPlain again = saved;
    again.servers.push_back({.name = "new", .addr = "gone:1", .pin = std::string(128, 'c')});
    StoredHistory reloaded(again, "ann");
    EXPECT_EQ(reloaded.lines(), history.lines()) << test.what << ": read once, whoever is saved at the address later";
    EXPECT_THAT(reloaded.lend(again, [&] { return again.took_part_in; }), UnorderedElementsAreArray(test.loaded))
        << test.what;
  }
}

}  // namespace
}  // namespace test
}  // namespace mirelan
