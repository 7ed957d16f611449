/*
 * Takes attachments through sending, preview and saving by calling the desktop program's commands
 * by name. Content goes in as base64, the relay records the chunks it is sent, and the file id
 * read back from the chat history is what preview and save ask for. Failures are compared by their
 * error text, with "ok" for success. A callback replaces the save dialog, so a test can choose a
 * path, cancel, or act while the dialog is open.
 */
#include "base/base64.hpp"
#include "chat.hpp"
#include "crypto/random.hpp"
#include "os/files.hpp"

namespace mirelan::test {
namespace {

using testing::IsEmpty;
using testing::StartsWith;

constexpr size_t eight_mib = 8 << 20;

// Only the eight signature bytes are real PNG; the rest is random. The size must be at least 8, or
// the subtraction wraps around.
Bytes png_of_size(size_t size) { return concat(bytes_of("\x89PNG\r\n\x1a\n"), crypto::random_bytes(size - 8)); }

class Attachments : public Chat {
 protected:
  // The MIME type is left empty, so the type seen in a preview does not come from the caller.
  std::string send(const std::string& name, ByteView content) {
    return error_of(ana->call("send_file", {{"name", name}, {"mime", ""}, {"data", to_base64(content)}}));
  }

  static HistoryLine last_line(Program& program) {
    return program.run<std::vector<HistoryLine>>("history", {{"target", "#mirelan"}}).back();
  }

  // The id of a small file that Ana has sent.
  std::string sent_note() {
    EXPECT_EQ(send("note.txt", bytes_of("a note")), "ok");
    return last_line(*ana).file_id.value();
  }
};

TEST_F(Attachments, CarryEightMiBBothWays) {
  bob_arrives();
  const Bytes image = png_of_size(eight_mib);
  ASSERT_EQ(send("../big.png", image), "ok");
  const auto chunks = relay.sent<client_msg::PutBlob>();
  // Chunks are numbered from 0 in sending order, and only the final one, seq 32, is marked last.
  ASSERT_EQ(chunks.size(), 33U);
  for (uint32_t seq = 0; seq < chunks.size(); ++seq) {
    EXPECT_EQ(std::pair(chunks[seq].seq, chunks[seq].last), std::pair(seq, seq == 32));
  }
  settle();

  const HistoryLine line = last_line(*bob);
  // The sender's "../" is gone by the time the name reaches Bob.
  EXPECT_EQ(line.file_name, "big.png");
  const auto preview = bob->run<AttachmentPreview>("attachment_preview", {{"id", line.file_id.value()}});
  EXPECT_EQ(preview.kind, PreviewKind::image);
  EXPECT_TRUE(from_base64(preview.data) == image);

  bob->save_dialog = [&](const std::string& name) { return home / "new folder" / name; };
  // The path and the angle brackets are stripped before the dialog is offered the name, which
  // gives "big.png". Saving also has to create "new folder".
  bob->run("save_attachment", {{"id", *line.file_id}, {"name", "C:\\any\\<big>.png"}});
  EXPECT_TRUE(must(os::read_file(home / "new folder/big.png")) == image);
}

TEST_F(Attachments, AreRefusedBeforeAnythingIsStoredOrSent) {
  const Bytes text = to_bytes("text");
  // The first case is one byte over the limit. The last two show that a name is cleaned before its
  // extension is judged: a trailing dot or angle brackets must not hide "run.bat".
  const std::tuple<std::string, Bytes, std::string> cases[] = {
      {"big.png", png_of_size(eight_mib + 1), "file is larger than 8 MiB"},
      {"empty.txt", {}, "empty file"},
      {"..", text, "invalid file name"},
      {"setup.exe", text, "attachment blocked: "},
      {"run.bat.", text, "attachment blocked: "},
      {"run.b<a>t", text, "attachment blocked: "},
  };
  for (const auto& [name, content, error] : cases) EXPECT_THAT(send(name, content), StartsWith(error)) << name;
  EXPECT_THAT(relay.sent<client_msg::PutBlob>(), IsEmpty());
  EXPECT_FALSE(fs::exists(home / "ana/mirelan.files"));

  // With the vault locked, the encoding error must still come first. The inputs lack padding, end
  // in a newline, or have stray bits set before the padding.
  ana->run("lock_vault");
  for (const char* data : {"QQ", "QUJD\n", "QR=="}) {
    EXPECT_EQ(error_of(ana->call("send_file", {{"name", "a"}, {"mime", ""}, {"data", data}})), "invalid file encoding");
  }
}

TEST_F(Attachments, AreNotAnnouncedWhenTheUploadFails) {
  relay.script([](const Request& request) {
    const auto* chunk = request.as<client_msg::PutBlob>();
    return chunk && chunk->seq == 2 ? Verdict::refuse("no room") : Verdict::pass();
  });
  EXPECT_EQ(send("photo.png", png_of_size(1 << 20)), "no room");
  EXPECT_THAT(ana->poll(), IsEmpty());
  // Chunks 0, 1 and the refused 2 were sent; nothing follows the refusal.
  EXPECT_EQ(relay.sent<client_msg::PutBlob>().size(), 3U);
  EXPECT_THAT(relay.sent<client_msg::Fanout>(), IsEmpty());
}

TEST_F(Attachments, ArePreviewedInAFixedForm) {
  // A well-formed id that matches no file gives null, not an error.
  EXPECT_EQ(ana->run("attachment_preview", {{"id", std::string(64, '0')}}).text, "null");
  EXPECT_THAT(ana->run("attachment_preview", {{"id", sent_note()}}).text,
              testing::MatchesRegex(R"(\{"kind":"text","mime":"text/plain","data":"","text":"a note",)"
                                    R"("scan":"[^"]+","engine":"heuristic","blocked":false\})"));
}

TEST_F(Attachments, AreSavedOnlyWhereTheUserChoosesAndUnderAHarmlessName) {
  const std::string id = sent_note();
  const fs::path folder = home / "saved";
  const std::tuple<std::string, std::string, std::optional<fs::path>, std::string> cases[] = {
      {id, "..", folder / "note.txt", "invalid file name"},
      {id, "note.txt", std::nullopt, "save cancelled"},
      {"../mirelan.state", "note.txt", folder / "note.txt", "invalid attachment id"},
      {id, "note.txt", folder / "note.exe", "attachment blocked: "},
      {id, "note.txt", folder / "note.bat.", "attachment blocked: "},
  };
  for (const auto& [asked_id, name, choice, error] : cases) {
    ana->save_dialog = [&](const std::string&) { return choice; };
    EXPECT_THAT(error_of(ana->call("save_attachment", {{"id", asked_id}, {"name", name}})), StartsWith(error));
  }
  // Each refusal comes before the target folder is created.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Attachments, LeaveTheClientFreeWhileTheDialogIsOpen) {
  // Saving must not hold the client while it waits here, and must still write the content although
  // the vault is locked meanwhile.
  ana->save_dialog = [&](const std::string& name) {
    ana->poll();
    ana->run("lock_vault");
    return home / name;
  };
  ana->run("save_attachment", {{"id", sent_note()}, {"name", "note.txt"}});
  EXPECT_EQ(text_of(must(os::read_file(home / "note.txt"))), "a note");
}

}  // namespace
}  // namespace mirelan::test
