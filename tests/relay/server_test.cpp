// The relay over real links: as the program, and as the fixture that other tests rely on.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>

#include <sys/wait.h>

#include "support/raw_client.hpp"
#include "support/test_relay.hpp"

namespace mirelan::test {
namespace {

using namespace client_msg;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Puts replies and link errors into one form, so that a table of outcomes can match either by its
// beginning.
std::string shown(const Result<ServerMsg>& reply) { return reply ? reply->debug_text() : error_of(reply); }

// Runs the relay through a shell and owns the process. Errors go into the same pipe as output, so
// the first line is the invite link after a good start and the complaint after a refused one.
class Program {
 public:
  // The shell's first line is the id of the process that it then becomes.
  explicit Program(const std::string& arguments)
      : output_(popen(fmt::format("echo $$; exec '{}' {} 2>&1", RELAY_PROGRAM, arguments).c_str(), "r")),
        id_(std::stoi(read_line())),
        first_line_(read_line()) {}
  // Without the kill, pclose would wait for a relay that goes on serving. A test may therefore
  // simply let a running Program go out of scope.
  ~Program() {
    if (output_) stop(SIGKILL);
  }

  const std::string& first_line() const { return first_line_; }

  Result<server_msg::Authed> log_in(RawClient& client) const {
    std::smatch link;
    // The pattern keeps the newline, which fgets leaves in the line, and demands a port other than
    // 0, so the relay must print the port that it really got.
    const std::regex form(R"(mirelan://(127\.0\.0\.1:[1-9]\d*)\?pin=([0-9a-f]{128})\n)");
    if (!std::regex_match(first_line_, link, form)) return fail("no invite link: {}", first_line_);
    return client.connect(link[1], link[2]);
  }

  // The exit code, or -1 when a signal ended it.
  int wait() {
    // Clearing output_ keeps the destructor from closing it again. Since pclose needs an open
    // stream, a Program can be ended by wait or stop only once.
    const int status = pclose(std::exchange(output_, nullptr));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int stop(int signal) {
    // The shell replaced itself by exec, so the id it printed is the relay's own and the signal
    // does not stop at a shell.
    kill(id_, signal);
    return wait();
  }

 private:
  std::string read_line() {
    std::array<char, 512> line{};
    return std::fgets(line.data(), line.size(), output_) ? line.data() : "";
  }

  // The order of these three matters: members are initialised as declared, and id_ and first_line_
  // each read the next line from output_.
  FILE* output_;
  pid_t id_;
  std::string first_line_;
};

struct RelayProgram : testing::Test {
  TempDir folder;
  // Two levels below the temporary folder, so the program has to create the path itself.
  std::filesystem::path data = folder / "new" / "relay";
  std::string arguments = fmt::format("--listen 127.0.0.1:0 --data-dir '{}'", data.string());
};

TEST_F(RelayProgram, KeepsItsPinAndItsStateFromOneRunToTheNext) {
  RawClient alice;
  Program first(arguments);
  EXPECT_TRUE(must(first.log_in(alice)).sync);
  must(alice.request(Direct{alice.account, "kept", "direct"}));
  EXPECT_EQ(first.stop(SIGTERM), 0);
  EXPECT_EQ(std::filesystem::status(data / "key.der").permissions(), std::filesystem::perms(0600));

  Program second(arguments + " --no-sync");
  // Port 0 may give each run a different port, so only the part from the question mark on, which
  // holds the pin, is compared.
  EXPECT_THAT(second.first_line(), testing::EndsWith(first.first_line().substr(first.first_line().find('?'))));
  EXPECT_FALSE(must(second.log_in(alice)).sync);
  EXPECT_THAT(shown(alice.request(Sync{})), StartsWith("Error"));
  EXPECT_THAT(shown(alice.request(FetchMailbox{})), HasSubstr("kept"));
  EXPECT_EQ(second.stop(SIGINT), 0);
}

TEST_F(RelayProgram, DoesNotStartWhereItWouldDoHarm) {
  // No signal is sent, so the program must end by itself. If it starts after all, the ASSERT
  // returns before wait could block, and the destructor kills it.
  const auto expect_refusal = [](const std::string& given, int code, const char* text) {
    Program program(given);
    ASSERT_THAT(program.first_line(), HasSubstr(text));
    EXPECT_EQ(program.wait(), code);
  };
  expect_refusal("--listen 127.0.0.1:0", 2, "usage");
  expect_refusal(arguments + " --listen nowhere", 1, "invalid socket address");
  // The temporary TestRelay lives until the end of this statement and so occupies its port while
  // the program tries to take it.
  expect_refusal(arguments + " --listen " + TestRelay().address(), 1, "Address already in use");
  {
    // The constructor returns after the first line, when the folder is already taken. The end of
    // the block stops this relay before the files are damaged.
    const Program running(arguments);
    expect_refusal(arguments, 1, "another relay is using the data folder");
  }
  std::ofstream(data / "state.json") << "{";
  expect_refusal(arguments, 1, "cannot read state.json");
  // The broken state.json is still there, yet the complaint is about the key, which shows that the
  // key is read first.
  std::ofstream(data / "key.der") << "no key";
  expect_refusal(arguments, 1, "certificate or key is damaged");
}

struct Scripted : testing::Test {
  Scripted() { connect(); }

  void connect(async::Duration deadline = default_link_deadline) {
    must(alice.connect(relay.address(), relay.pin(), deadline));
  }
  bool has_nick(const std::string& nick) {
    return std::holds_alternative<server_msg::NickAccount>(must(alice.request(LookupNick{nick})));
  }

  TestRelay relay;
  RawClient alice;
};

// Each case gives the verdict, how the outcome begins, and whether the relay carried out the claim
// all the same. The pairs of cuts and stalls differ in just that last point.
TEST_F(Scripted, LosesARequestOrItsReply) {
  const std::tuple<Verdict, const char*, bool> cases[] = {
      {Verdict::pass(), "Ok", true},
      {Verdict::refuse("no"), R"(Error { message: "no" })", false},
      {Verdict::answer({Frame::payload("{")}), "json: ", false},
      {Verdict::answer({Frame::raw({0, 0, 0, 0})}), "invalid frame length", false},
      {Verdict::rewrite([](ServerMsg& reply) { reply = server_msg::Pong{}; }), "Pong", true},
      {Verdict::cut_before(), "io: ", false},
      {Verdict::cut_after(), "io: ", true},
      {Verdict::cut_mid_reply(), "io: ", true},
      {Verdict::stall(), "timed out waiting for frame", false},
      {Verdict::stall_after(), "timed out waiting for frame", true},
  };
  std::string nick = "n";
  for (const auto& [verdict, outcome, acted] : cases) {
    // A new nick for each case, "nx", then "nxx", so that a claim from an earlier case cannot pass
    // for this one.
    nick += 'x';
    // Only the cases that wait for a timeout get the short deadline; the connect after the request
    // restores the default on a fresh link.
    if (std::string_view(outcome).starts_with("timed out")) connect(1s);
    relay.once<ClaimNick>(verdict);
    EXPECT_THAT(shown(alice.request(ClaimNick{nick})), StartsWith(outcome));
    connect();
    EXPECT_EQ(has_nick(nick), acted) << outcome;
  }
}

TEST_F(Scripted, AHookSeesWhoAsksAndMayDriveAnotherClient) {
  RawClient bob;
  must(bob.connect(relay.address(), relay.pin()));
  relay.forget_requests();
  relay.script([&](const Request& request) {
    // Bob's claim, made inside the hook, comes through the hook as well and must pass here. It is
    // complete before alice's goes on, so hers is refused, and the pushed Direct reaches her ahead
    // of that refusal.
    if (request.account != alice.account) return Verdict::pass();
    must(bob.request(ClaimNick{"first"}));
    return Verdict::push({server_msg::Direct{bob.account, "blob", "direct"}});
  });
  EXPECT_THAT(shown(alice.request(ClaimNick{"first"})), StartsWith("Direct"));
  EXPECT_THAT(shown(alice.receive()), HasSubstr("already in use"));

  relay.script({});
  EXPECT_EQ(shown(alice.request(Ping{})), "Pong");
  EXPECT_THAT(relay.tags(alice.account), ElementsAre("claim_nick", "ping"));
  // Counts the claims of both clients, whereas tags above looks at alice's requests alone.
  EXPECT_EQ(relay.sent<ClaimNick>().size(), 2);
}

TEST_F(Scripted, GreetsOneLinkWithSomethingElse) {
  relay.greet_once({server_msg::Ok{}});
  EXPECT_EQ(error_of(alice.connect(relay.address(), relay.pin())), "unexpected Ok");
  connect();
}

TEST_F(Scripted, CutsItsLinksAndComesBackOnTheSamePort) {
  const std::string link = relay.invite_link();
  must(alice.request(ClaimNick{"alice"}));
  relay.cut_links();
  EXPECT_THAT(shown(alice.request(Ping{})), StartsWith("io: "));

  connect();
  relay.stop();
  EXPECT_THAT(shown(alice.request(Ping{})), StartsWith("io: "));
  EXPECT_EQ(error_of(alice.connect(relay.address(), relay.pin())), "io: Connection refused");

  relay.restart();
  // An equal link means the same port and the same pin. The nick found below shows that the state
  // outlived the stop too.
  EXPECT_EQ(relay.invite_link(), link);
  connect();
  EXPECT_TRUE(has_nick("alice"));
}

}  // namespace
}  // namespace mirelan::test
