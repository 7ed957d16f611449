// A relay that lies to a real client, over a real link. Each line of the input is a request's tag and then, in place of
// the honest reply to the next such request:
//
//   a push             which the honest reply follows
//   any other text     in a sound frame
//   ! and any bytes    as they are, after which the link is cut
//
// $me and $group stand for the client's account and its first channel, and what is in backticks for its Base64.
#include <algorithm>

#include <boost/algorithm/string/replace.hpp>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/text.hpp"
#include "fuzz/lines.hpp"
#include "fuzz/target.hpp"
#include "fuzz/user.hpp"

namespace mirelan::fuzz {
namespace {

using test::Frame;
using test::Verdict;

std::string with_base64(std::string_view text) {
  std::string encoded;
  for (bool quoted = false; !text.empty(); quoted = !quoted) {
    const auto [part, rest] = split_once(text, '`');
    encoded += quoted ? to_base64(bytes_of(part)) : std::string(part);
    text = rest;
  }
  return encoded;
}

Verdict verdict_of(std::string_view reply) {
  if (reply.starts_with('!')) return {.frames = {Frame::raw(to_bytes(reply.substr(1)))}, .acts = false, .cuts = true};
  const std::string text = with_base64(reply);
  const Result<ServerMsg> message = parse_server_msg(bytes_of(text));
  const bool is_push =
      message && (std::holds_alternative<server_msg::Delivery>(*message) || std::get_if<server_msg::Direct>(&*message));
  return {.frames = {Frame::payload(text)}, .reply = is_push ? Verdict::Reply::whole : Verdict::Reply::none};
}

}  // namespace

std::vector<Bytes> seeds() {
  const std::string peer(32, 'a');
  const std::string query = fmt::format(R"({{"t":"query","from_nick":"bob","from_account":"{}","from_fp":"{}"}})", peer,
                                        std::string(128, 'a'));
  const std::string welcome = R"({"t":"welcome","name":"#mirelan","group_id":"$group","welcome":"AAEAAwkGAAA="})";
  const auto direct = [&](const std::string& envelope) {
    return fmt::format(R"(sync {{"t":"direct","from":"{}","blob":"`{}`","kind":"direct"}})", peer, envelope);
  };
  return texts({
      direct(query),
      "sync {\"t\":\"snapshot\",\"items\":[],\"joins\":[],\"parts\":[],\"invites\":[],\"presence\":[]}\n" +
          direct(welcome),
      R"(cover {"t":"pong"})"
      "\n"
      R"(fanout {"t":"delivery","group_id":"$group","from":"$me","blob":"AAEAAg==","kind":"app"})",
      fmt::format(R"(sync ["snapshot",[],[],[],[],[]]{1}sync ["snapshot",[["welcome","$group","{0}","AAEAAwkGAAA="]],)"
                  R"([["$group",["{0}"]]],[["$group",["{0}"]]],[["00","#den"]],[["$group",["$me"],["{0}"]]]])",
                  peer, '\n'),
      R"(auth {"t":"authed","account_id":"$me"})"
      "\n"
      R"(fetch_mailbox {"t":"mailbox","items":[{"kind":"direct","from":"$me","blob":"e30="}]})",
      fmt::format(R"(lookup_nick ["nick_account","bob","{0}"]{1}lookup_account ["account","{0}","00"])", peer, '\n'),
      R"(group_status ["group_status","$group",true])"
      "\n"
      R"(fetch_presence ["presence","$group",[],[]])",
      R"(register_group ["error","no"])",
      "claim_nick [\"ok\"]\npublish_key_package [\"ok\"]\nsubscribe [\"ok\"]\npart_notice [\"ok\"]",
      std::string_view("typing !\0\0\2\0cut", 15),
  });
}

bool run(ByteView input) {
  test::TestRelay relay;
  User user("ann");
  std::string script(text_of(input));
  boost::replace_all(script, "$me", user.status().account_id);
  boost::replace_all(script, "$group", to_hex(channel_group_id_v2(relay.pin(), default_channel)));

  std::vector<std::string_view> lies = lines_of(bytes_of(script));
  relay.script([&](const test::Request&) {
    const std::string tag = relay.tags().back();
    const auto lie = std::ranges::find(lies, tag, [](std::string_view line) { return split_once(line, ' ').first; });
    if (lie == lies.end()) return Verdict::pass();
    const Verdict verdict = verdict_of(split_once(*lie, ' ').second);
    lies.erase(lie);
    return verdict;
  });

  user.connect(relay);
  for (const char* line : {"hello", "/query bob", "/part #mirelan"}) {
    user.type(line);
    user.heartbeat();
  }
  relay.stop();
  return lies.empty();
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
  return mutate_lines(data, size, max_size, seed);
}

}  // namespace mirelan::fuzz
