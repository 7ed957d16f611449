// Sending, receiving, previewing and saving files.
#include "attachment/sealing.hpp"
#include "base/base64.hpp"
#include "os/files.hpp"
#include "scene.hpp"
#include "vault/paths.hpp"

namespace mirelan::test {
namespace {

namespace fs = std::filesystem;

Bytes content_of(std::string_view text) { return {text.begin(), text.end()}; }

Bytes picture(size_t size) {
  // Starts with the eight-byte PNG signature, so the result has at least eight bytes even for a
  // smaller size. After that each byte is its own index modulo 251, a prime, so blocks of a power
  // of two in length differ and a swapped or repeated one would show.
  Bytes png = content_of("\x89PNG\r\n\x1a\n");
  while (png.size() < size) png.push_back(static_cast<uint8_t>(png.size() % 251));
  return png;
}

// Alice arrives before bob, since members are initialised in the order they are declared. Bob's
// scanner reads the flag each time it is called, so a test can turn it against a file that bob has
// already accepted.
class Attachment : public Scene {
 protected:
  std::string send(std::string name, Bytes content) {
    return error_of(alice.finish(alice->send_file(std::move(name), "", std::move(content))));
  }
  // The id under which bob has it.
  std::string deliver(std::string name, Bytes content) {
    // A failed send is reported but does not stop here; value() then throws if bob's newest line
    // carries no file.
    EXPECT_EQ(send(std::move(name), std::move(content)), "ok");
    settle();
    return bob->history("#mirelan").back().file_id.value();
  }
  // Expects a file that bob knows: for an unknown id the inner optional is empty and value()
  // throws.
  AttachmentPreview preview(const std::string& id) { return must(bob->build_attachment_preview(id)).value(); }

  bool bobs_scanner_objects = false;
  Person& alice = arrive("alice");
  Person& bob = arrive("bob", {.scanner = [this](auto, auto) { return bobs_scanner_objects ? 32768 : 0; }});
};

TEST_F(Attachment, TheLargestFileArrivesWholeAndIsStoredSealed) {
  const Bytes png = picture(max_attachment_size);
  const std::string id = deliver("../holiday.png", png);
  // The count follows from the size limit and from how much of the sealed file one request
  // carries, so it moves with either.
  EXPECT_EQ(relay.sent<client_msg::PutBlob>().size(), 33);
  // The name was sent as "../holiday.png"; just its last component is shown.
  EXPECT_THAT(bob.chat("#mirelan"), ElementsAre("<alice> sends holiday.png"));

  const Bytes stored = must(os::read_file(files_dir_path(bob.vault_path()) / id));
  // An empty range means that the search found nothing: the opening 64 bytes of the picture do not
  // stand in bob's file as plain bytes.
  EXPECT_TRUE(std::ranges::search(stored, ByteView(png).first(64)).empty());
  const TempDir folder;
  // The sender can save her own file under the same id. The test does not create the folder named
  // after the nick, so saving has to.
  for (Person& someone : People{alice, bob}) {
    must(someone->save_attachment(id, folder / someone.nick() / "copy.png"));
    EXPECT_TRUE(must(os::read_file(folder / someone.nick() / "copy.png")) == png);
  }
}

TEST_F(Attachment, APreviewShowsWhatTheContentIs) {
  // The name says text and the bytes say PNG: the bytes decide.
  const AttachmentPreview image = preview(deliver("misnamed.txt", picture(100)));
  EXPECT_EQ(image.kind, PreviewKind::image);
  EXPECT_EQ(image.mime, "image/png");
  EXPECT_EQ(image.data, to_base64(picture(100)));

  std::string essay;
  // Each "é" takes two bytes in UTF-8, so the essay has 9000 characters in 18000 bytes. The
  // preview keeps 8000 characters, which are 16000 bytes; a limit counted in bytes would give
  // another length.
  for (int i = 0; i < 9000; ++i) essay += "é";
  const AttachmentPreview text = preview(deliver("essay.txt", content_of(essay)));
  EXPECT_EQ(text.kind, PreviewKind::text);
  EXPECT_TRUE(text.text == essay.substr(0, 2 * 8000));

  const std::string id = deliver("data.bin", Bytes(100, 0));
  EXPECT_EQ(preview(id).kind, PreviewKind::file);
  EXPECT_EQ(preview(id).data + preview(id).text, "");
  // An id that bob has no file for is an empty result, while a known file that has gone from the
  // disk, as below, is an error.
  EXPECT_FALSE(must(bob->build_attachment_preview(std::string(64, 'a'))));
  fs::remove(files_dir_path(bob.vault_path()) / id);
  EXPECT_THAT(error_of(bob->build_attachment_preview(id)), StartsWith("io: "));
}

TEST_F(Attachment, IsCheckedOnArrivalOnPreviewAndOnSaving) {
  const std::string id = deliver("a.png", picture(100));
  const TempDir folder;
  // The extension of the destination counts too, although the file itself arrived as a harmless
  // picture.
  EXPECT_EQ(error_of(bob->save_attachment(id, folder / "a.exe")), "attachment blocked: dangerous file type");
  EXPECT_EQ(error_of(bob->save_attachment("../mirelan.state", folder / "a.png")), "invalid attachment id");

  // The file is already stored and was accepted on arrival, so what follows shows that previewing
  // and saving ask the scanner again.
  bobs_scanner_objects = true;
  EXPECT_TRUE(preview(id).blocked);
  EXPECT_EQ(preview(id).kind, PreviewKind::none);
  EXPECT_EQ(preview(id).data, "");
  EXPECT_THAT(error_of(bob->save_attachment(id, folder / "a.png")), StartsWith("attachment blocked: "));
  // Holds for all three refused saves: none leaves even an empty or partial file behind.
  EXPECT_TRUE(fs::is_empty(folder.path()));

  send("b.png", picture(100));
  settle();
  EXPECT_THAT(bob.troubles(), ElementsAre(StartsWith("#mirelan: attachment failed: attachment blocked: ")));
}

TEST_F(Attachment, OneThatCannotBeSentLeavesNoLine) {
  EXPECT_EQ(send("big.png", picture(max_attachment_size + 1)), "file is larger than 8 MiB");
  EXPECT_EQ(send("empty.txt", {}), "empty file");
  EXPECT_EQ(send("setup.exe", content_of("hello")), "attachment blocked: dangerous file type");
  // Windows drops a trailing dot, so "x.bat." would end up on disk as "x.bat".
  EXPECT_EQ(send("x.bat.", content_of("hello")), "attachment blocked: dangerous file type");
  // All four were turned down before anything was uploaded. The next one passes the local checks
  // and fails at the relay, and must leave no line either.
  EXPECT_EQ(relay.sent<client_msg::PutBlob>().size(), 0);
  relay.once<client_msg::PutBlob>(Verdict::refuse("no room"));
  EXPECT_EQ(send("a.png", picture(100)), "no room");
  settle();
  EXPECT_THAT(alice.chat("#mirelan"), IsEmpty());
  EXPECT_THAT(bob.troubles(), IsEmpty());
}

TEST_F(Attachment, AMemberCannotChooseItsPathOrSmuggleItsName) {
  Impostor& mallory = infiltrate();
  mallory.ask(client_msg::ClaimNick{"mallory"});
  const auto offer = [&](const std::string& name, std::optional<std::string> id = {}) {
    // The file is sealed and uploaded under its own id and a harmless name. Name and id are
    // replaced afterwards in the line alone, so bob meets them without any check on the sending
    // side.
    SealedAttachment file = must(seal_attachment("harmless.txt", "text/plain", bytes_of("hello")));
    mallory.ask(client_msg::PutBlob{file.meta.id, 0, true, to_base64(file.sealed)});
    file.meta.name = name;
    file.meta.id = id.value_or(file.meta.id);
    mallory.say({.kind = "file", .nick = "mallory", .file = file.meta});
    bob.beat();
    bob.beat();  // the answer about the nick lets the line through
    return bob.last_line("#mirelan");
  };
  const std::string blocked = "fail: attachment failed: attachment blocked: dangerous file type";
  // Backslashes separate path components here as well, whatever the platform.
  EXPECT_EQ(offer("..\\..\\notes.txt"), "<mallory> sends notes.txt");
  const std::string stored = bob->history("#mirelan").back().file_id.value();
  for (const char* path : {"../mirelan.vault", "../elsewhere"}) {
    EXPECT_EQ(offer("a.txt", path), "fail: attachment failed: invalid attachment id") << path;
  }
  // U+202E turns the direction of what follows, so the name would read as "invoicetxt.pdf"; it is
  // dropped.
  EXPECT_EQ(offer("invoice\u202efdp.txt"), "<mallory> sends invoicefdp.txt");
  // The zero-width non-joiner stays, since Persian spelling needs it, while the invisible tag
  // character U+E0041 goes.
  EXPECT_EQ(offer("گزارش\u200cها\U000e0041.txt"), "<mallory> sends گزارش\u200cها.txt");
  EXPECT_EQ(offer("x.bat."), blocked);
  // That bob already holds a file under this id does not spare the new name its check.
  EXPECT_EQ(offer("x.bat.", stored), blocked);
  EXPECT_EQ(offer("again.txt", stored), "<mallory> sends again.txt");
}

// What a shortened name would hide could be what makes its file dangerous, so one far too long is refused whole, and
// nothing of it is kept while its line waits for a word about its sender's nick.
TEST_F(Attachment, ANameLongerThanAnyOnDiskIsRefusedBeforeItIsKept) {
  Impostor& mallory = infiltrate();
  mallory.ask(client_msg::ClaimNick{"mallory"});
  SealedAttachment file = must(seal_attachment("harmless.txt", "text/plain", bytes_of("hello")));
  mallory.ask(client_msg::PutBlob{file.meta.id, 0, true, to_base64(file.sealed)});
  // Three names of this length make 1.8 million bytes, so a state file below a million shows that
  // they were not kept.
  const std::string padding(600'000, 'a');
  const std::string near_the_bound(4'000, 'a');
  const std::string refused = "fail: attachment failed: invalid file name";
  const std::pair<std::string, std::string> cases[] = {
      {padding + ".txt", refused},
      {padding + "x.exe", refused},
      {"x.exe." + padding, refused},
      {near_the_bound + ".exe", "fail: attachment failed: attachment blocked: dangerous file type"},
      {near_the_bound + ".txt", "<mallory> sends " + near_the_bound.substr(0, 120)},
  };
  for (const auto& [name, shown] : cases) {
    file.meta.name = name;
    mallory.say({.kind = "file", .nick = "mallory", .file = file.meta});
  }
  // One beat brings the lines in but not yet the answer about the nick, so none of them is shown.
  bob.beat();
  EXPECT_THAT(bob.log("#mirelan"), Not(Contains(StartsWith("<mallory>"))));
  EXPECT_LT(fs::file_size(bob.state_path()), 1'000'000);
  settle();
  const Lines lines = bob.log("#mirelan");
  // With fewer lines the unsigned subtraction below would wrap round.
  ASSERT_GE(lines.size(), std::size(cases));
  for (size_t at = 0; at < std::size(cases); ++at) {
    EXPECT_EQ(lines[lines.size() - std::size(cases) + at], cases[at].second) << at;
  }
  EXPECT_LT(fs::file_size(bob.state_path()), 1'000'000);
}

TEST_F(Attachment, ARelayCannotAlterOneOrMakeItEndless) {
  // Sends a fresh file, answers bob's next fetches with the given reply and returns the reason he
  // is shown.
  const auto fetched_as = [&](const ServerMsg& reply, int times = 1) {
    send("a.png", picture(100));
    for (int i = 0; i < times; ++i) relay.once<client_msg::GetBlob>(Verdict::answer({reply}));
    settle();
    // The size of a literal includes its terminating null: 24 characters plus one also skips the
    // space after the colon.
    return bob.last_line("#mirelan").substr(std::size("fail: attachment failed:"));
  };
  using Chunk = server_msg::BlobChunk;
  EXPECT_EQ(fetched_as(server_msg::Ok{}), "attachment fetch failed");
  EXPECT_EQ(fetched_as(Chunk{.last = true, .data = "?"}), "bad attachment encoding");
  EXPECT_THAT(fetched_as(Chunk{.last = true, .data = to_base64(Bytes(116))}), HasSubstr("decrypt failed"));
  // These chunks are empty and none is marked as the last, so a limit on bytes alone would not end
  // the fetch.
  EXPECT_EQ(fetched_as(Chunk{}, 65), "attachment too large");
  // Twelve times 700,000 is 8.4 million bytes, just above 8 MiB (8,388,608); eleven would still
  // fit.
  EXPECT_EQ(fetched_as(Chunk{.data = to_base64(Bytes(700'000))}, 12), "attachment too large");
  EXPECT_FALSE(fs::exists(files_dir_path(bob.vault_path())));
}

TEST_F(Attachment, AFetchThatTheLinkCutsIsRepeatedButNotForever) {
  // After four cuts the fifth attempt brings the file; a fifth cut makes bob give up and say so.
  // Either way the text sent behind the file follows it in order.
  for (const int cuts : {4, 5}) {
    send("a.png", picture(100));
    alice.type("behind it");
    must(alice.finish(alice->flush_outbox()));
    for (int i = 0; i < cuts; ++i) relay.once<client_msg::GetBlob>(Verdict::cut_before());
    for (int i = 0; i <= cuts + 1; ++i) bob.beat();
  }
  EXPECT_THAT(bob.log("#mirelan"), ElementsAre(waiting_line, "sys: joined", "<alice> sends a.png", "<alice> behind it",
                                               StartsWith("fail: attachment failed: "), "<alice> behind it"));
}

}  // namespace
}  // namespace mirelan::test
