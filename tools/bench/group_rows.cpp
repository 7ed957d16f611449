/*
 * Measures what sending a message and admitting a member cost an MLS group, with all parties
 * played in this one process and no relay between them. A founder makes each change and a witness
 * receives it, so that both ends of an operation can be timed. Once the witness has joined, each
 * Commit that the founder merges must reach it too, in order, or the two stand at different epochs
 * and cannot read each other. Messages are timed in a group of two and in one of 50, which then
 * goes down to 49 so that an admission refills the last place.
 */
#include "client/client.hpp"
#include "conversation/group.hpp"
#include "rows.hpp"

namespace mirelan::bench {
namespace {

constexpr char channel[] = "#ridge";
constexpr size_t large_group = 50;

struct Member {
  Identity identity;
  ConversationGroup conversation;
};

struct Newcomer {
  Identity identity;
  Bytes key_package;
};

Result<Newcomer> make_newcomer() {
  TRY_ASSIGN(Identity identity, create_identity("Cedar"));
  TRY_ASSIGN(Bytes key_package, build_key_package(identity, unix_now()));
  return Newcomer{std::move(identity), std::move(key_package)};
}

// All that the client does for an admission but talk to the relay.
Result<StagedChange> admit(Member& admitter, ByteView key_package) {
  // The check comes first, so a key package that is refused leaves the group as it was.
  TRY(check_peer_key_package(key_package, unix_now()));
  TRY_ASSIGN(StagedChange change, mls_add_member(admitter.conversation, admitter.identity, key_package, unix_now()));
  // The founder has to enter the new epoch itself before it can send or stage anything that others
  // will accept there. The change is returned after the merge because its Commit and its Welcome
  // are still to be delivered.
  TRY(mls_merge(admitter.conversation, admitter.identity, change));
  return change;
}

// Only the identity whose key package was admitted can open the Welcome. It is moved into the
// Member last, when both calls have finished with it.
Result<Member> join(Identity identity, ByteView welcome) {
  TRY_ASSIGN(StagedWelcome staged, mls_stage_welcome(identity, welcome));
  TRY_ASSIGN(ConversationGroup conversation, mls_join(identity, channel, std::move(staged)));
  return Member{std::move(identity), std::move(conversation)};
}

// A message that decodes well but as another kind counts as a failure, so no sample can time the
// wrong work unnoticed.
template <class Expected>
Result<> receive(Member& member, ByteView message) {
  TRY_ASSIGN(const IncomingMls incoming, mls_decode(member.conversation, member.identity, message));
  if (!std::holds_alternative<Expected>(incoming)) return fail("a message was taken for another kind");
  return ok();
}

// Two members of a group; the others only have their leaves in it. The founder admits them all, which leaves most of
// the tree blank and so makes a Commit as costly as it gets.
struct Group {
  Member founder;
  Member witness;
};

// The processor time that one admission takes each of those concerned.
struct Admission {
  double admit = 0;
  double process = 0;
  double join = 0;
  // Tells remove() whom to take out, since the newcomer's Member is gone once admit_another has
  // returned.
  std::string account;
};

// The newcomer's keys are made before the first reading, so they are in none of the figures.
// Neighbouring spans share a reading: with the clock at 1.00, 1.03, 1.04 and 1.09 s they come to
// 0.03, 0.01 and 0.05 s.
Result<Admission> admit_another(Group& group) {
  TRY_ASSIGN(Newcomer newcomer, make_newcomer());
  const double start = processor_clock();
  TRY_ASSIGN(const StagedChange change, admit(group.founder, newcomer.key_package));
  const double admitted = processor_clock();
  TRY(receive<incoming_mls::CommitMerged>(group.witness, change.commit));
  const double processed = processor_clock();
  TRY_ASSIGN(const Member member, join(std::move(newcomer.identity), change.welcome));
  const double joined = processor_clock();
  return Admission{admitted - start, processed - admitted, joined - processed, own_account_id(member.identity)};
}

Result<> remove(Group& group, std::string_view account) {
  auto& [identity, conversation] = group.founder;
  TRY_ASSIGN(const StagedChange change, mls_remove_member(conversation, identity, account));
  TRY(mls_merge(conversation, identity, change));
  return receive<incoming_mls::CommitMerged>(group.witness, change.commit);
}

Result<Group> found_group_of_two() {
  TRY_ASSIGN(Identity identity, create_identity("Alder"));
  TRY_ASSIGN(auto conversation, mls_create_group(identity, channel, channel_group_id_v1(channel), unix_now()));
  Member founder{std::move(identity), std::move(conversation)};
  TRY_ASSIGN(Newcomer newcomer, make_newcomer());
  TRY_ASSIGN(const StagedChange change, admit(founder, newcomer.key_package));
  // The Welcome puts the witness straight into the epoch after its own admission, so it is not
  // given that Commit.
  TRY_ASSIGN(Member witness, join(std::move(newcomer.identity), change.welcome));
  return Group{std::move(founder), std::move(witness)};
}

// Asks for the size anew before each admission: from two members it takes 48 of them to reach 50,
// and a group that is already large enough is left alone.
Result<> grow_to(Group& group, size_t members) {
  while (mls_member_accounts(group.founder.conversation).size() < members) TRY(admit_another(group));
  return ok();
}

Result<> measure_message(Table& table, Effort effort, std::string_view name, Group& group) {
  const ChatPayload payload{.kind = "msg", .nick = "Alder", .text = short_message, .ts = unix_now()};
  const auto exchange = [&]() -> Result<> {
    TRY_ASSIGN(const Bytes message, mls_encrypt_chat(group.founder.conversation, group.founder.identity, payload));
    return receive<incoming_mls::Chat>(group.witness, message);
  };
  // Sending signs and receiving verifies, which is what the floor does too, and both are means
  // over the same number of runs. The ratio thus shows what all the rest of the exchange adds.
  const auto sample = [&] { return time_of(processor_clock, exchange, signatures_per_sample); };
  TRY_ASSIGN(const Figures figures, compare(rounds(effort, 151), sample, sample_signature));
  table.add({.name = name, .floor = "S", .budget = 1.2}, figures);
  return ok();
}

// Each round fills the group's last place and frees it again.
Result<> measure_admission(Table& table, Effort effort, Group& group) {
  std::vector<double> signatures, admits, processings, joins;
  for (int round = 0; round < rounds(effort, 51); ++round) {
    TRY_ASSIGN(signatures.emplace_back(), sample_signature());
    // Each admission is timed once and not as a mean of several, so its figure relies on the
    // median over the rounds to be steady.
    TRY_ASSIGN(const Admission admission, admit_another(group));
    admits.push_back(admission.admit);
    processings.push_back(admission.process);
    joins.push_back(admission.join);
    // Outside the timed spans. Without it the group would grow with each round, and the last of 51
    // would admit the 100th member instead of the 50th.
    TRY(remove(group, admission.account));
  }
  const double s = median(signatures);
  table.add({.name = "admit the 50th member", .floor = "S", .budget = 12}, {median(admits), s});
  table.add({.name = "process that Commit", .floor = "S", .budget = 5}, {median(processings), s});
  table.add({.name = "join as the 50th member", .floor = "S", .budget = 20}, {median(joins), s});
  return ok();
}

}  // namespace

Result<> measure_groups(Table& table, Effort effort) {
  TRY_ASSIGN(Group small, found_group_of_two());
  TRY(measure_message(table, effort, "encrypt and decrypt, 2 members", small));

  TRY_ASSIGN(Group large, found_group_of_two());
  TRY(grow_to(large, large_group));
  TRY(measure_message(table, effort, "encrypt and decrypt, 50 members", large));

  TRY(remove(large, mls_member_accounts(large.founder.conversation).back()));
  return measure_admission(table, effort, large);
}

}  // namespace mirelan::bench
