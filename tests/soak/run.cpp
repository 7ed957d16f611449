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

// A turn that brings no Commit takes a round too, and several may follow each other.
constexpr size_t quiet_rounds = 6;
constexpr size_t max_rounds = 2'000;

class Run {
 public:
  Run(const Options& options, Trace& trace) : options_(options), witness_(folder_ / "relay", options.sync, trace) {
    for (const char* nick : nicks) {
      Desk& desk = desks_.emplace_back(nick, folder_ / nick, witness_, trace);
      people_.emplace_back(people_.size(), options.seed, desk);
    }
  }

  Figures go() {
    found_channels();
    weather_the_faults();
    settle();
    check_agreement();
    check_that_members_can_read_each_other();
    Figures figures{.tally = audit(participants(), witness_.testimony())};
    in_parallel([&](size_t number) { check_vault(desks_[number]); });

    for (const Desk& desk : desks_) {
      figures.cuts += desk.cuts();
      figures.kills += desk.kills();
      figures.kills_during_saves += desk.kills_during_saves();
    }
    return figures;
  }

 private:
  void found_channels() {
    for (size_t number = 1; number < channels.size(); ++number) {
      Desk& founder = desks_[number];
      founder.type(fmt::format("/create {}", channels[number]));
      for (const Desk& guest : desks_) {
        if (&guest != &founder) founder.type("/invite " + guest.nick());
      }
    }
    in_parallel([&](size_t number) {
      for (const char* channel : std::span(channels).subspan(1)) desks_[number].type(fmt::format("/join {}", channel));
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

  // Beats every heartbeat until nothing more passes through the relay.
  void settle() {
    for (size_t round = 0, quiet = 0; quiet < quiet_rounds; ++round) {
      require(round < max_rounds, "the clients never come to rest");
      const Moment before = witness_.now();
      in_parallel([&](size_t number) { desks_[number].beat(); });
      quiet = witness_.last_news() > before ? 0 : quiet + 1;
    }
  }

  // Everybody whom a client takes for a member is in the same epoch of the same group, and a channel has only one.
  void check_agreement() {
    std::vector<std::map<Bytes, Belief>> beliefs(desks_.size());
    in_parallel([&](size_t number) {
      Desk& desk = desks_[number];
      require(!desk.status().waiting_for_key, "{} is never admitted", desk.nick());
      beliefs[number] = desk.beliefs(group_ids(desk));
    });
    for (size_t one = 0; one < desks_.size(); ++one) {
      for (const auto& [target, id] : group_ids(desks_[one])) {
        if (!beliefs[one].contains(id)) continue;
        const Belief& belief = beliefs[one].at(id);
        for (size_t other = 0; other < desks_.size(); ++other) {
          const bool holds_it = beliefs[other].contains(id);
          if (!belief.members.contains(desks_[other].account()) && !(holds_it && is_channel(target))) continue;
          require(holds_it && beliefs[other].at(id) == belief, "{} and {} disagree about {}", nicks[one], nicks[other],
                  target);
        }
      }
    }
  }

  void check_that_members_can_read_each_other() {
    std::vector<std::multimap<std::string, std::string>> said(desks_.size());  // by writer, the texts for each account
    in_parallel([&](size_t number) {
      for (const auto& [target, id] : group_ids(desks_[number])) {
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
                "with all faults over, {} cannot read {:.12}", reader.nick(), text);
      }
    }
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

  std::vector<Participant> participants() const {
    std::vector<Participant> all;
    for (const Desk& desk : desks_) all.push_back({desk.nick(), desk.account(), group_ids(desk), desk.diary()});
    return all;
  }

  std::map<std::string, Bytes> group_ids(const Desk& desk) const {
    std::map<std::string, Bytes> ids;
    for (const char* channel : channels) ids[channel] = channel_group_id_v2(witness_.pin(), channel);
    for (const Desk& peer : desks_) {
      if (&peer != &desk) ids[peer.nick()] = dm_group_id_v2(witness_.pin(), desk.account(), peer.account());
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
  Witness witness_;
  std::deque<Desk> desks_;
  std::deque<Person> people_;
  std::stop_source failed_;
};

}  // namespace

Figures run(const Options& options, Trace& trace) { return Run(options, trace).go(); }

}  // namespace mirelan::soak
