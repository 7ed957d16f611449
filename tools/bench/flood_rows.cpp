// What a relay can make the client keep: the heap as strangers' openings, each under a nick of its own, go on.
#include <atomic>

#include <malloc.h>

#include "async/runtime.hpp"
#include "base/base64.hpp"
#include "client/client.hpp"
#include "relay/server.hpp"
#include "rows.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/frame.hpp"
#include "wire/padding.hpp"

namespace mirelan::bench {
namespace {

namespace fs = std::filesystem;

// A relay can hand on some 3,000 a second. A snapshot here carries fewer, so that it fits in one frame.
constexpr size_t openings_per_snapshot = 500;

double heap_in_use() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// Openings from accounts that exist nowhere but in what the relay says, each under a nick of its own. The relay's
// thread takes them while the client waits for its snapshot.
class Strangers {
 public:
  void let_through(size_t count) { wanted_ += count; }
  bool all_through() const { return sent_ == wanted_; }

  std::vector<MailboxItem> next() {
    std::vector<MailboxItem> items;
    for (; sent_ < wanted_ && items.size() < openings_per_snapshot; ++sent_) items.push_back(opening(sent_));
    return items;
  }

 private:
  static MailboxItem opening(size_t number) {
    const std::string account = fmt::format("{:032x}", number + 1);
    const DirectEnvelope envelope{
        .t = "query", .from_nick = fmt::format("s{:023}", number), .from_fp = account + std::string(96, '0')};
    return {.kind = "direct", .from = account, .blob = to_base64(bytes_of(write_direct_envelope(envelope)))};
  }

  std::atomic<size_t> wanted_ = 0;
  std::atomic<size_t> sent_ = 0;
};

Task<Result<>> send(Link& link, const ServerMsg& message) {
  CO_TRY_ASSIGN(const Bytes body, pad_frame(bytes_of(relay::write_server_msg(message))));
  co_return co_await write_frame(link, body);
}

// The development relay, but for what it adds to each snapshot.
Task<Result<>> converse(Strangers& strangers, Link& link, relay::Visit& visit) {
  CO_TRY(co_await send(link, visit.challenge()));
  while (true) {
    CO_TRY_ASSIGN(ClientMsg request, co_await relay::receive_request(link));
    CO_TRY_ASSIGN(ServerMsg reply, visit.answer(std::move(request)));
    if (auto* snapshot = std::get_if<server_msg::Snapshot>(&reply)) {
      std::ranges::move(strangers.next(), std::back_inserter(snapshot->items));
    }
    CO_TRY(co_await send(link, reply));
  }
}

class FloodedClient {
 public:
  static Result<std::unique_ptr<FloodedClient>> start(const fs::path& folder) {
    std::unique_ptr<FloodedClient> flooded(new FloodedClient);
    TRY_ASSIGN(flooded->relay_, relay::Server::start({
                                    .data_dir = folder / "relay",
                                    .listen = "127.0.0.1:0",
                                    .conversation = std::bind_front(converse, std::ref(flooded->strangers_)),
                                }));
    TRY_ASSIGN(Client client, Client::create_vault_files(folder / "mirelan.vault", SecretText(passphrase), "Alder",
                                                         {.scanner = [](auto, auto) { return std::nullopt; }}));
    flooded->client_.emplace(std::move(client));
    TRY(flooded->runtime_.block_on(
        flooded->client_->connect(flooded->relay_->address(), "localhost", flooded->relay_->pin())));
    return flooded;
  }

  // Beats the heartbeat until so many more have been handed on, and then twice more to take in the last.
  Result<> take_openings(size_t count) {
    strangers_.let_through(count);
    while (!strangers_.all_through()) TRY(beat());
    for (int last = 0; last < 2; ++last) TRY(beat());
    return ok();
  }

  ~FloodedClient() {
    client_.reset();
    if (relay_) std::ignore = relay_->stop();
  }

 private:
  FloodedClient() = default;

  // As the page polls: it takes the new lines each time.
  Result<> beat() {
    TRY(runtime_.block_on(client_->heartbeat()));
    client_->take_lines();
    return ok();
  }

  Strangers strangers_;
  std::unique_ptr<relay::Server> relay_;
  async::Runtime runtime_{1};
  std::optional<Client> client_;
};

// A quarter of the openings fill every bound that there is, and the rest may add nothing.
Result<> measure_heap(Table& table, Effort effort, const fs::path& folder) {
  const size_t openings = effort == Effort::full ? 40'000 : 2'000;
  TRY_ASSIGN(const auto flooded, FloodedClient::start(folder));
  TRY(flooded->take_openings(openings / 4));
  const double after_quarter = heap_in_use();
  TRY(flooded->take_openings(openings - openings / 4));
  const double after_all = heap_in_use();
  const std::string name = fmt::format("heap after {} strangers' openings", openings);
  table.add({.name = name, .floor = fmt::format("after {}", openings / 4), .unit = Unit::bytes, .budget = 1.05},
            {after_all, after_quarter});
  return ok();
}

}  // namespace

Result<> measure_floods(Table& table, Effort effort, const fs::path& folder) {
  return measure_heap(table, effort, folder / "flood");
}

}  // namespace mirelan::bench
