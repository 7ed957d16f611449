// A real relay on a loopback port, inside the test's process, which a script can make misbehave. All calls block.
//
//   TestRelay relay;
//   relay.once<client_msg::Sync>(Verdict::answer({server_msg::Ok{}}));
//   relay.script([&](const Request& request) {
//     return request.account == bob && request.as<client_msg::Direct>() ? Verdict::cut_after() : Verdict::pass();
//   });
#pragma once

#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay/server.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::test {

// Bytes for the link: a message in its frame, or anything else.
struct Frame {
  template <std::convertible_to<ServerMsg> Message>
  Frame(Message message) : Frame(payload(relay::write_server_msg(std::move(message)))) {}

  static Frame payload(std::string_view text);  // well padded and framed, whatever the text
  static Frame raw(Bytes bytes) { return Frame(std::move(bytes)); }

  Bytes bytes;

 private:
  explicit Frame(Bytes content) : bytes(std::move(content)) {}
};

struct Request {
  std::string account;  // empty before the login
  ClientMsg message;

  // Null for a request of another kind.
  template <class Kind>
  const Kind* as() const {
    return std::get_if<Kind>(&message);
  }
};

// What becomes of one request.
struct Verdict {
  enum class Reply { none, half, whole };

  static Verdict pass() { return {}; }
  // Sends these before the honest reply.
  static Verdict push(std::vector<Frame> frames) { return {.frames = std::move(frames)}; }
  // Changes the honest reply on its way out.
  static Verdict rewrite(std::function<void(ServerMsg&)> edit) { return {.edit = std::move(edit)}; }

  // The relay never sees the request.
  static Verdict answer(std::vector<Frame> frames) { return {.frames = std::move(frames), .acts = false}; }
  static Verdict refuse(std::string text) { return answer({server_msg::Error{std::move(text)}}); }
  static Verdict stall() { return answer({}); }
  // Sends these one at a time, `gap` apart, and then nothing.
  static Verdict trickle(std::vector<Frame> frames, async::Duration gap) {
    return {.frames = std::move(frames), .gap = gap, .acts = false};
  }
  static Verdict cut_before() { return {.acts = false, .cuts = true}; }

  // The relay acts on it, and the reply is lost.
  static Verdict stall_after() { return {.reply = Reply::none}; }
  static Verdict cut_after() { return {.reply = Reply::none, .cuts = true}; }
  static Verdict cut_mid_reply() { return {.reply = Reply::half, .cuts = true}; }

  // In the order in which they happen.
  std::vector<Frame> frames;
  async::Duration gap{};
  bool acts = true;
  std::function<void(ServerMsg&)> edit;
  Reply reply = Reply::whole;
  bool cuts = false;
};

enum class RelayMode { sync, fetch };

class TestRelay {
 public:
  // Runs on a thread of its own while the client waits, so it may block, and may drive other clients.
  using Hook = std::function<Verdict(const Request&)>;

  explicit TestRelay(RelayMode mode = RelayMode::sync, std::string listen = "127.0.0.1:0");
  ~TestRelay();

  const std::string& address() const { return address_; }
  std::string server_name() const { return "127.0.0.1"; }
  const std::string& pin() const { return pin_; }
  const std::string& invite_link() const { return invite_link_; }

  // The relay's clock moves in no other way.
  void advance(async::Duration time) { elapsed_ += time.count(); }
  void cut_links() { server_->cut_links(); }
  void stop();
  // On the same port, with the same certificate and with the state that it had. Stops it first if need be.
  void restart();

  // Replaces the hook; none makes the relay honest again.
  void script(Hook hook);
  // For the next request of this kind, from `account` if one is given. Goes before the hook.
  template <class Kind>
  void once(Verdict verdict, std::string account = "") {
    plan({ClientMsg(Kind{}).index(), std::move(account), std::move(verdict)});
  }
  // What the next link gets in place of its challenge.
  void greet_once(std::vector<Frame> frames);

  // Every request that has arrived since the last `forget_requests`, from `account` if one is given.
  std::vector<Request> requests(const std::string& account = "") const;
  // Their tags: {"sync", "cover"}.
  std::vector<std::string> tags(const std::string& account = "") const;
  template <class Kind>
  std::vector<Kind> sent(const std::string& account = "") const {
    std::vector<Kind> found;
    for (const Request& request : requests(account)) {
      if (const Kind* kind = request.as<Kind>()) found.push_back(*kind);
    }
    return found;
  }
  void forget_requests();

 private:
  struct Plan {
    size_t kind;
    std::string account;
    Verdict verdict;
  };

  void start();
  void plan(Plan plan);
  std::vector<Frame> greeting(const relay::Visit& visit);
  Hook judge_of(const Request& request);
  Task<Result<>> converse(Link& link, relay::Visit& visit);

  const RelayMode mode_;
  const TempDir folder_;
  std::string address_;
  std::string pin_;
  std::string invite_link_;
  std::atomic<async::Duration::rep> elapsed_ = 0;

  mutable std::mutex mutex_;  // guards the next four
  Hook hook_;
  std::vector<Plan> plans_;
  std::optional<std::vector<Frame>> greeting_;
  std::vector<Request> requests_;

  std::unique_ptr<relay::Server> server_;
};

}  // namespace mirelan::test
