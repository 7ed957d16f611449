/*
 * Checks the layer between the page and the program: which files are served, which content policy
 * goes with them, and which built-in commands a window may call. The asset and policy tests work
 * on tables directly, without a program. The later permission tests start one and read its
 * answers, so they cover the grants that the program really makes.
 */
#include "base/base64.hpp"
#include "config/app_context.hpp"
#include "crypto/hash.hpp"
#include "os/files.hpp"
#include "program.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::test {
namespace {

using shell::Origin;

Bytes page_file(const std::string& name) { return must(os::read_file(fs::path(PAGE_FOLDER) / name)); }

TEST(Assets, ServeThePagesFilesAndNothingElse) {
  const shell::AssetTable table = desktop::page_assets();
  const std::pair<std::string, std::string> files[] = {
      {"index.html", "text/html"}, {"app.js", "text/javascript"}, {"app.css", "text/css"}};
  // The equal count rules out further assets that the loop below would not notice.
  EXPECT_EQ(table.assets.size(), std::size(files));
  for (const auto& [name, type] : files) {
    const auto response = shell::serve(table, "/" + name);
    ASSERT_TRUE(response) << name;
    EXPECT_TRUE(response->body == page_file(name)) << name;
    EXPECT_EQ(response->content_type, type + "; charset=utf-8");
  }
  // Lookup is by exact path: the leading slash is required, case counts, "/" does not stand for
  // index.html, and ".." is not resolved.
  for (const char* path : {"", "/", "app.js", "/APP.JS", "/../ui/app.js", "/etc/passwd"}) {
    EXPECT_FALSE(shell::serve(table, path)) << path;
  }
}

TEST(Assets, AddTheScriptsHashToThePolicy) {
  const desktop::AppContext context = desktop::build_app_context(desktop::page_assets());
  const std::string hash = "'sha256-" + to_base64(crypto::sha256(page_file("app.js"))) + "'";
  EXPECT_EQ(shell::with_script_sources(context.content_security_policy, context.assets),
            "default-src 'self'; img-src 'self' data:; media-src 'self' data:; frame-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' " +
                hash);
  // With script-src first, the hash has to go before its semicolon; added at the end of the policy
  // it would count for img-src.
  EXPECT_EQ(shell::with_script_sources("script-src 'self'; img-src data:", context.assets),
            "script-src 'self' " + hash + "; img-src data:");
}

TEST(Permissions, HoldForOneWindowAndOneFacility) {
  shell::PermissionTable table;
  table.grant(shell::window_facility(), "main");
  EXPECT_TRUE(table.allows("shell:window.state", "main", Origin::local));
  // "main2" begins with "main", so comparing only the start of the name would let it through.
  EXPECT_FALSE(table.allows("shell:window.state", "main2", Origin::local));
  EXPECT_FALSE(table.allows("shell:app.info", "main", Origin::local));
}

TEST(Permissions, LetThePageLookAndNotifyButNoMore) {
  const TempDir folder;
  Program program(folder.path());

  EXPECT_EQ(program.run("shell:app.info").text,
            R"({"name":"Mirelan","version":"0.1.0","identifier":"app.mirelan.desktop",)"
            R"("package_name":"mirelan-desktop","authors":"","description":""})");
  program.run("shell:window.toggle_maximized");
  EXPECT_EQ(program.run("shell:window.state").text,
            R"({"title":"Mirelan","size":{"width":1120,"height":740},)"
            R"("visible":true,"focused":false,"maximized":true,"minimized":false})");
  program.run("shell:notification.show", {{"title", "tea"}, {"body", "is ready"}});
  EXPECT_THAT(program.take_notifications(), testing::ElementsAre("tea | is ready"));

  // The page may read and maximize the window, but closing it is a separate permission.
  EXPECT_EQ(error_of(program.call("shell:window.close")), "Command shell:window.close not allowed");
}

TEST(Permissions, GiveRemoteContentNothing) {
  const TempDir folder;
  Program program(folder.path());
  // Unlock is sent without its passphrase, yet the answer is about permission: the origin is
  // checked before the arguments. The same boot succeeds elsewhere with the local origin.
  for (const std::string command : {"shell:app.info", "boot", "unlock"}) {
    EXPECT_EQ(error_of(program.start(command, "{}", Origin::remote).get()), "Command " + command + " not allowed");
  }
}

}  // namespace
}  // namespace mirelan::test
