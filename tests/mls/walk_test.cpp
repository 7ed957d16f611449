// People come, talk, restart and go at random. The seed picks the steps; the keys are new in every run.
#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "mls/person.hpp"

namespace mirelan::test {
namespace {

// Between steps each of the twelve people stands in exactly one of inside_ and outside_. Creating
// the group is not counted, so commits_ equals the epoch that every member must report.
class Walk : public testing::TestWithParam<unsigned> {
 protected:
  Walk() {
    for (Person& person : people_) outside_.push_back(&person);
    inside_.push_back(take(outside_));
    inside_.front()->create();
  }

  // With nobody outside, a roll of 0 to 2 falls through to remove(); with a single member, a roll
  // of 3 or 4 restarts somebody instead. inside_ is thus never emptied, as below() needs: it
  // divides by its bound.
  void step() {
    const size_t roll = below(10);
    if (roll < 3 && !outside_.empty()) return add();
    if (roll < 5 && inside_.size() > 1) return remove();
    if (roll < 7) return people_[below(people_.size())].restart();
    talk();
  }

  void expect_agreement() {
    std::multiset<std::string> accounts;
    for (const Person* member : inside_) accounts.insert(member->account);
    for (const Person* member : inside_) {
      EXPECT_THAT(mls_member_accounts(*member->lobby), testing::UnorderedElementsAreArray(accounts));
      EXPECT_EQ(mls_epoch(*member->lobby), commits_);
      EXPECT_EQ(mls_epoch_authenticator(*member->lobby), mls_epoch_authenticator(*inside_.front()->lobby));
    }
  }

 private:
  size_t below(size_t bound) { return random_() % bound; }
  Person& any_member() { return *inside_[below(inside_.size())]; }
  Person* take(std::vector<Person*>& from) {
    Person* taken = from[below(from.size())];
    std::erase(from, taken);
    return taken;
  }

  // People who were never let in have no lobby and are passed over. Those who were must fail to
  // process the message, whether or not they took in their own removal.
  void deliver(const Person& sender, const Bytes& message, const std::string& expected) {
    for (Person* member : inside_) {
      if (member != &sender) EXPECT_EQ(member->hear(message), expected);
    }
    for (Person* former : outside_) {
      if (former->lobby) EXPECT_THAT(former->hear(message), testing::StartsWith("mls: process: "));
    }
  }

  void add() {
    Person& admitter = any_member();
    // Until deliver() returns, the newcomer is in neither list, since it can be held neither to
    // take in the commit that adds it nor to fail on it.
    Person* newcomer = take(outside_);
    deliver(admitter, admitter.admit(*newcomer), "commit");
    inside_.push_back(newcomer);
    ++commits_;
  }

  void remove() {
    // Taken out first, so that the remover is someone else and deliver() asks nothing of the
    // leaver.
    Person* leaver = take(inside_);
    Person& remover = any_member();
    const Bytes commit = remover.remove(*leaver);
    deliver(remover, commit, "commit");
    // Every other one keeps its secrets, as someone would who wants to go on reading.
    if (++commits_ % 2 == 0) {
      EXPECT_EQ(leaver->hear(commit), "commit");
      EXPECT_TRUE(mls_was_removed(*leaver->lobby));
    }
    outside_.push_back(leaver);
  }

  void talk() {
    Person& speaker = any_member();
    const std::string text = std::to_string(random_());
    deliver(speaker, speaker.say(text), text);
  }

  std::mt19937 random_{GetParam()};
  std::array<Person, 12> people_;
  std::vector<Person*> inside_, outside_;
  uint64_t commits_ = 0;
};

TEST_P(Walk, MembersAgreeAndFormerMembersReadNothing) {
  for (int i = 0; i < 200 && !HasFailure(); ++i) {
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", step " + std::to_string(i));
    step();
    expect_agreement();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Walk, testing::Values(1, 2, 3));

}  // namespace
}  // namespace mirelan::test
