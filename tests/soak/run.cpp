#include "run.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <set>
#include <span>

#include "client/targets.hpp"
#include "identity.hpp"
#include "support/temp_dir.hpp"

namespace mirelan::soak {
namespace {

bool is_chat(const HistoryLine& line) { return line.kind == "msg" || line.kind == "file"; }

// A turn that brings no Commit takes a round too, and several may follow each other.
constexpr size_t quiet_rounds = 6;
constexpr size_t max_rounds = 2'000;

class Run {
 public:
  Run(const Options& options, Trace& trace) : options_(options), relays_(folder_.path(), options.sync, trace) {
    for (const char* nick : nicks) desks_.emplace_back(nick, folder_ / nick, relays_, trace);
    for (size_t number = 0; number < desks_.size(); ++number) people_.emplace_back(number, options.seed, desks_);
  }

  Figures go() {
    found_channels(0);
    for (size_t relay = 1; relay < relays_.size(); ++relay) {
      gather_at(relay);
      found_channels(relay);
    }
    weather_the_faults();
    // Everybody visits each relay in turn, and stays until it has handed out all that it holds.
    for (size_t relay = 0; relay < relays_.size(); ++relay) {
      gather_at(relay);
      settle();
      check_agreement(relay);
      check_that_members_can_read_each_other(relay);
    }
    check_that_lines_stay_on_their_relays();
    Figures figures;
    for (size_t relay = 0; relay < relays_.size(); ++relay) {
      try {
        figures.tallies.push_back(audit(participants(relay), relays_[relay].testimony()));
      } catch (const std::runtime_error& broken) {
        throw std::runtime_error(fmt::format("on relay {}: {}", relays_[relay].name(), broken.what()));
      }
    }
    in_parallel([&](size_t number) { check_vault(desks_[number]); });
    in_parallel([&](size_t number) { check_every_address(desks_[number]); });

    for (const Desk& desk : desks_) {
      figures.visits += desk.visits();
      figures.links_at_other_addresses += desk.links_at_other_addresses();
      figures.cuts += desk.cuts();
      figures.kills += desk.kills();
      figures.kills_during_saves += desk.kills_during_saves();
    }
    return figures;
  }

 private:
  // The relay's first person begins the default channel there, or is let in by someone online. Whoever knocks there
  // while nobody is online would begin it anew.
  void gather_at(size_t relay) {
    const auto go_there = [&](size_t number) {
      if (desks_[number].relay() != relay) desks_[number].visit(relay, 0);
    };
    go_there(0);
    in_parallel(go_there);
  }

  void found_channels(size_t relay) {
    for (const Founding& founding : foundings[relay]) {
      Desk& founder = desks_[founding.founder];
      founder.type(fmt::format("/create {}", founding.channel));
      for (const Desk& guest : desks_) {
        if (&guest != &founder) founder.type("/invite " + guest.nick());
      }
    }
    in_parallel([&](size_t number) {
      for (const Founding& founding : foundings[relay]) desks_[number].type(fmt::format("/join {}", founding.channel));
    });
    settle();
  }

  // Whoever is done early keeps the window open.
  void weather_the_faults() {
    std::atomic<size_t> busy = people_.size();
    in_parallel([&](size_t number) {
      people_[number].live(options_.work, failed_.get_token());
      for (--busy; busy != 0 && !failed_.stop_requested();) {
        desks_[number].beat();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  // Beats every heartbeat until nothing more passes through the relays.
  void settle() {
    for (size_t round = 0, quiet = 0; quiet < quiet_rounds; ++round) {
      require(round < max_rounds, "the clients never come to rest");
      const Moment before = relays_.now();
      in_parallel([&](size_t number) { desks_[number].beat(); });
      quiet = relays_.last_news() > before ? 0 : quiet + 1;
    }
  }

  // Everybody whom a client takes for a member is in the same epoch of the same group, and a channel has only one.
  // Only the relay in view shows its groups.
  void check_agreement(size_t relay) {
    std::vector<std::map<Bytes, Belief>> beliefs(desks_.size());
    in_parallel([&](size_t number) {
      Desk& desk = desks_[number];
      require(!desk.status().waiting_for_key, "{} is never admitted on relay {}", desk.nick(), relays_[relay].name());
      beliefs[number] = desk.beliefs(group_ids(desk, relay));
    });
    for (size_t one = 0; one < desks_.size(); ++one) {
      for (const auto& [target, id] : group_ids(desks_[one], relay)) {
        if (!beliefs[one].contains(id)) continue;
        const Belief& belief = beliefs[one].at(id);
        for (size_t other = 0; other < desks_.size(); ++other) {
          const bool holds_it = beliefs[other].contains(id);
          if (!belief.members.contains(desks_[other].account()) && !(holds_it && is_channel(target))) continue;
          require(holds_it && beliefs[other].at(id) == belief, "{} and {} disagree about {} on relay {}", nicks[one],
                  nicks[other], target, relays_[relay].name());
        }
      }
    }
  }

  void check_that_members_can_read_each_other(size_t relay) {
    std::vector<std::multimap<std::string, std::string>> said(desks_.size());  // by writer, the texts for each account
    in_parallel([&](size_t number) {
      for (const auto& [target, id] : group_ids(desks_[number], relay)) {
        const std::vector<std::string> members = desks_[number].look_at(target).name_accounts;
        if (members.size() < 2) continue;
        const std::string text = people_[number].say_something();
        for (const std::string& member : members) said[number].emplace(member, text);
      }
    });
    settle();
    for (const auto& texts : said) {
      for (const auto& [account, text] : texts) {
        const Desk& reader = *std::ranges::find(desks_, account, &Desk::account);
        require(std::ranges::count(reader.diary().lines, text, &HistoryLine::text) == 1,
                "with all faults over, {} cannot read {:.12} on relay {}", reader.nick(), text, relays_[relay].name());
      }
    }
  }

  // Each message shows only on the relay that it was written on. No two share a text.
  void check_that_lines_stay_on_their_relays() const {
    std::map<std::string, size_t> written_on;
    for (const Desk& writer : desks_) {
      for (const HistoryLine& line : writer.diary().lines) {
        if (is_chat(line) && line.nick == writer.nick()) written_on.emplace(line.text, relay_of(writer, line));
      }
    }
    for (const Desk& reader : desks_) {
      for (const HistoryLine& line : reader.diary().lines) {
        const size_t relay = relay_of(reader, line);
        if (!is_chat(line) || line.nick == reader.nick()) continue;
        const auto written = written_on.find(line.text);
        require(written != written_on.end(), "{} saw on relay {} what nobody wrote: {}", reader.nick(),
                relays_[relay].name(), describe(line));
        require(written->second == relay, "{} saw on relay {} what was written on relay {}: {}", reader.nick(),
                relays_[relay].name(), relays_[written->second].name(), describe(line));
      }
    }
  }

  size_t relay_of(const Desk& desk, const HistoryLine& line) const {
    for (size_t relay = 0; relay < relays_.size(); ++relay) {
      if (line.pin == relays_[relay].pin()) return relay;
    }
    throw std::runtime_error(fmt::format("{} stored a line under no relay: {}", desk.nick(), describe(line)));
  }

  // An attachment stays as long as a line of the history names it.
  static void check_vault(Desk& desk) {
    desk.close_and_reopen();
    std::set<std::string> named;
    for (const HistoryLine& line : desk.diary().kept) {
      if (line.kind != "file") continue;
      named.insert(line.file_id.value());
      require(desk.saved_attachment(line) == file_content(line.text), "{}'s {} is damaged", desk.nick(), line.text);
    }
    for (const HistoryLine& line : desk.diary().lines) {
      if (line.kind != "file" || named.contains(line.file_id.value())) continue;
      require(!desk.keeps_attachment_file(*line.file_id), "{}'s {} outlived its lines", desk.nick(), line.text);
    }
  }

  // A relay shows the same lines at each of its addresses, and no other relay's.
  void check_every_address(Desk& desk) const {
    for (size_t relay = 0; relay < relays_.size(); ++relay) {
      for (size_t way = 0; way < desk.ways(relay); ++way) desk.review(relay, way);
    }
  }

  std::vector<Participant> participants(size_t relay) const {
    std::vector<Participant> all;
    for (const Desk& desk : desks_) {
      all.push_back({desk.nick(), desk.account(), relay, relays_[relay].pin(), group_ids(desk, relay), desk.diary()});
    }
    return all;
  }

  std::map<std::string, Bytes> group_ids(const Desk& desk, size_t relay) const {
    const std::string& pin = relays_[relay].pin();
    std::map<std::string, Bytes> ids;
    for (const std::string& channel : channels_of(relay)) ids[channel] = channel_group_id_v2(pin, channel);
    for (const Desk& peer : desks_) {
      if (&peer != &desk) ids[peer.nick()] = dm_group_id_v2(pin, desk.account(), peer.account());
    }
    return ids;
  }

  // One thread for each person. The first failure is the run's, and tells the others to stop.
  void in_parallel(const std::function<void(size_t)>& work) {
    std::exception_ptr first;
    std::vector<std::jthread> threads;
    for (size_t number = 0; number < people_.size(); ++number) {
      threads.emplace_back([&, number] {
        try {
          work(number);
        } catch (...) {
          if (failed_.request_stop()) first = std::current_exception();
        }
      });
    }
    threads.clear();
    if (first) std::rethrow_exception(first);
  }

  Options options_;
  test::TempDir folder_;
  Relays relays_;
  std::deque<Desk> desks_;
  std::deque<Person> people_;
  std::stop_source failed_;
};

}  // namespace

Figures run(const Options& options, Trace& trace) { return Run(options, trace).go(); }

}  // namespace mirelan::soak
