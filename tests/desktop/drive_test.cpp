/*
 * Runs the separate drive program on a file of JSON lines and compares its whole output, so the
 * order of answers and events counts too.
 */
#include <fstream>

#include "os/files.hpp"
#include "program.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::test {
namespace {

TEST(Drive, AnswersLineByLineAndEndsWithItsInput) {
  const TempDir folder;
  std::ofstream(folder / "input") << R"({"id":1,"cmd":"boot"}
{"id":"two","cmd":"shell:notification.show","args":{"title":"a\"b","body":"c\nd"}}
{"id":3,"cmd":"nothing"}
)";
  // Changing into the folder first allows a relative data folder, which keeps the random temporary
  // path out of the expected answer.
  const std::string command =
      fmt::format("cd '{}' && '{}' --data-dir data <input >output", folder.path().string(), DRIVE_PROGRAM);
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(text_of(must(os::read_file(folder / "output"))),
            R"({"id":1,"ok":{"vault_exists":false,"vault_path":"data/mirelan.vault"}}
{"event":"notification","title":"a\"b","body":"c\nd"}
{"id":"two","ok":null}
{"id":3,"err":"Command nothing not found"}
)");
}

}  // namespace
}  // namespace mirelan::test
