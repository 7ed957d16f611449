/*
 * Runs a relay whose conversation loop asks a script about each request before the relay acts on
 * it. `judge_of` records the request and picks a matching plan, or else the hook, and `carry_out`
 * applies the verdict. A link ends when a verdict cuts it or a step fails. Scripts and records are
 * shared with the test through one mutex, which is not held while a hook runs, so a hook may call
 * back into this class.
 */
#include "support/test_relay.hpp"

#include <algorithm>
#include <utility>

#include "async/blocking.hpp"
#include "async/event.hpp"
#include "json/reflect.hpp"
#include "support/results.hpp"
#include "wire/padding.hpp"

namespace mirelan::test {
namespace {

Task<Result<>> send(Link& link, const std::vector<Frame>& frames, async::Duration gap = {}) {
  for (const Frame& frame : frames) {
    // The event is never set, so the wait serves as a timer. The gap lies between frames only:
    // three frames a second apart take two seconds.
    if (gap > async::Duration{} && &frame != &frames.front()) co_await async::Event().wait_for(gap);
    CO_TRY(co_await link.write(frame.bytes, {}));
  }
  co_return ok();
}

Task<Result<>> carry_out(const Verdict& verdict, Link& link, relay::Visit& visit, ClientMsg request) {
  CO_TRY(co_await send(link, verdict.frames, verdict.gap));
  if (!verdict.acts) co_return ok();

  CO_TRY_ASSIGN(ServerMsg reply, visit.answer(std::move(request)));
  // Edited before it is framed, so that padding and length fit the changed reply.
  if (verdict.edit) verdict.edit(reply);
  if (verdict.reply == Verdict::Reply::none) co_return ok();
  Frame frame(std::move(reply));
  // The length prefix still announces the whole body, so the client is left waiting for the rest
  // or finds the link cut within a frame.
  if (verdict.reply == Verdict::Reply::half) frame.bytes.resize(frame.bytes.size() / 2);
  co_return co_await link.write(frame.bytes, {});
}

}  // namespace

Frame Frame::payload(std::string_view text) {
  const Bytes body = must(pad_frame(bytes_of(text)));
  // The prefix counts the padded body, not the text.
  return raw(concat(length_prefix(body), body));
}

TestRelay::TestRelay(RelayMode mode, std::string listen) : mode_(mode), address_(std::move(listen)) { start(); }

TestRelay::~TestRelay() = default;

void TestRelay::start() {
  server_ = must(relay::Server::start({
      .data_dir = folder_.path(),
      .listen = address_,
      .sync = mode_ == RelayMode::sync,
      .clock = [this] { return relay::Time(async::Duration(elapsed_.load())); },
      .conversation = std::bind_front(&TestRelay::converse, this),
  }));
  // Port 0 has become a real one by now. Keeping it lets `restart` listen at the same address.
  address_ = server_->address();
  pin_ = server_->pin();
  invite_link_ = server_->invite_link();
}

void TestRelay::stop() { must(server_->stop()); }

void TestRelay::restart() {
  stop();
  // The old server has to be gone before a new one takes over its port and folder.
  server_.reset();
  start();
}

void TestRelay::script(Hook hook) {
  // Shared, not copied for each request, so that a mutable lambda keeps what it has counted.
  if (hook) hook = [shared = std::make_shared<Hook>(std::move(hook))](const Request& seen) { return (*shared)(seen); };
  const std::scoped_lock lock(mutex_);
  hook_ = std::move(hook);
}

void TestRelay::plan(Plan plan) {
  const std::scoped_lock lock(mutex_);
  plans_.push_back(std::move(plan));
}

void TestRelay::greet_once(std::vector<Frame> frames) {
  const std::scoped_lock lock(mutex_);
  greeting_ = std::move(frames);
}

std::vector<Request> TestRelay::requests(const std::string& account) const {
  const std::scoped_lock lock(mutex_);
  std::vector<Request> found;
  for (const Request& request : requests_) {
    if (account.empty() || request.account == account) found.push_back(request);
  }
  return found;
}

// Takes no lock itself: `requests` does, and the mutex is not recursive.
std::vector<std::string> TestRelay::tags(const std::string& account) const {
  std::vector<std::string> found;
  for (const Request& request : requests(account)) {
    std::visit([&]<class Kind>(const Kind&) { found.emplace_back(json::detail::tag_of<Kind>); }, request.message);
  }
  return found;
}

void TestRelay::forget_requests() {
  const std::scoped_lock lock(mutex_);
  requests_.clear();
}

std::vector<Frame> TestRelay::greeting(const relay::Visit& visit) {
  const std::scoped_lock lock(mutex_);
  // The exchange empties the greeting, so one link gets it and the next is challenged again. An
  // empty list of frames still counts as a greeting, and sends nothing.
  return std::exchange(greeting_, std::nullopt).value_or(std::vector<Frame>{visit.challenge()});
}

// Records the request. Answers nothing when no script has a say in it.
TestRelay::Hook TestRelay::judge_of(const Request& request) {
  const std::scoped_lock lock(mutex_);
  requests_.push_back(request);
  // The oldest matching plan wins, so several for one kind are used up in the order in which they
  // were made.
  const auto planned = std::ranges::find_if(plans_, [&](const Plan& plan) {
    return plan.kind == request.message.index() && (plan.account.empty() || plan.account == request.account);
  });
  if (planned == plans_.end()) return hook_;
  // The verdict is moved out before its plan is erased.
  Hook judge = [verdict = std::move(planned->verdict)](const Request&) { return verdict; };
  plans_.erase(planned);
  return judge;
}

Task<Result<>> TestRelay::converse(Link& link, relay::Visit& visit) {
  CO_TRY(co_await send(link, greeting(visit)));
  // A fresh verdict does not cut, so the loop is entered.
  Verdict verdict;
  while (!verdict.cuts) {
    CO_TRY_ASSIGN(ClientMsg message, co_await relay::receive_request(link));
    Request request{visit.account(), std::move(message)};
    // Has to precede `carry_out`, which is given the message by move; the record keeps a copy.
    const Hook judge = judge_of(request);
    verdict = Verdict::pass();
    // No deadline is around this wait, so what the call refers to outlives it.
    if (judge) verdict = *co_await async::run_blocking([&] { return judge(request); });
    CO_TRY(co_await carry_out(verdict, link, visit, std::move(request.message)));
  }
  co_return ok();
}

}  // namespace mirelan::test
