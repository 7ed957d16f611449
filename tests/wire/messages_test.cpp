#include "support/results.hpp"
#include "wire/client_msg.hpp"
#include "wire/direct_envelope.hpp"
#include "wire/server_msg.hpp"

namespace mirelan::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

TEST(ClientMsg, EveryKindIsWrittenAsRelaysExpectIt) {
  using namespace client_msg;
  const std::pair<ClientMsg, std::string_view> cases[] = {
      {Auth{"k", "s"}, R"({"t":"auth","public_key":"k","signature":"s"})"},
      {ClaimNick{"\"é\\\n"}, R"({"t":"claim_nick","nick":"\"é\\\n"})"},
      {LookupNick{"n"}, R"({"t":"lookup_nick","nick":"n"})"},
      {PublishKeyPackage{"p/+="}, R"({"t":"publish_key_package","package":"p/+="})"},
      {FetchKeyPackage{"a"}, R"({"t":"fetch_key_package","account_id":"a"})"},
      {LookupAccount{"a"}, R"({"t":"lookup_account","account_id":"a"})"},
      {RegisterGroup{"g", "", false}, R"({"t":"register_group","group_id":"g","name":"","public":false})"},
      {GroupStatus{"g"}, R"({"t":"group_status","group_id":"g"})"},
      {Subscribe{"g"}, R"({"t":"subscribe","group_id":"g"})"},
      {Unsubscribe{"g"}, R"({"t":"unsubscribe","group_id":"g"})"},
      {JoinRequest{"g"}, R"({"t":"join_request","group_id":"g"})"},
      {InviteChannel{"g", "a"}, R"({"t":"invite_channel","group_id":"g","account_id":"a"})"},
      {ListInvites{}, R"({"t":"list_invites"})"},
      {DeclineInvite{"g"}, R"({"t":"decline_invite","group_id":"g"})"},
      {FetchJoinRequests{"g"}, R"({"t":"fetch_join_requests","group_id":"g"})"},
      {Fanout{"g", "b", "app"}, R"({"t":"fanout","group_id":"g","blob":"b","kind":"app"})"},
      {Direct{"a", "b", "direct"}, R"({"t":"direct","to":"a","blob":"b","kind":"direct"})"},
      {FetchMailbox{}, R"({"t":"fetch_mailbox"})"},
      {FetchGroup{"g"}, R"({"t":"fetch_group","group_id":"g"})"},
      {PartNotice{"g"}, R"({"t":"part_notice","group_id":"g"})"},
      {FetchParts{"g"}, R"({"t":"fetch_parts","group_id":"g"})"},
      {Cover{}, R"({"t":"cover"})"},
      {Ping{}, R"({"t":"ping"})"},
      {Typing{"g", true}, R"({"t":"typing","group_id":"g","active":true})"},
      {FetchPresence{"g"}, R"({"t":"fetch_presence","group_id":"g"})"},
      {Sync{}, R"({"t":"sync","groups":[]})"},
      {PutBlob{"b", 4'294'967'295, true, "d"},
       R"({"t":"put_blob","blob_id":"b","seq":4294967295,"last":true,"data":"d"})"},
      {GetBlob{"b", 0}, R"({"t":"get_blob","blob_id":"b","seq":0})"},
  };
  static_assert(std::size(cases) == std::variant_size_v<Kinds>);
  for (const auto& [request, text] : cases) EXPECT_EQ(write_client_msg(request), text);
}

TEST(ServerMsg, EveryKindIsReadAndShown) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"nonce":"00","other":[{}],"t":"challenge"} )", R"(Challenge { nonce: "00" })"},
      {R"({"t":"authed","account_id":"a","sync":true})", R"(Authed { account_id: "a", sync: true })"},
      {R"({"t":"authed","account_id":"a"})", R"(Authed { account_id: "a", sync: false })"},
      {R"(["authed","a"])", R"(Authed { account_id: "a", sync: false })"},
      {R"({"t":"ok","message":null})", "Ok"},
      {R"({"t":"group_registered","group_id":"g","created":true})",
       R"(GroupRegistered { group_id: "g", created: true })"},
      {R"({"t":"key_package","account_id":"a","package":"p"})", R"(KeyPackage { account_id: "a", package: "p" })"},
      {R"({"t":"account","account_id":"a","public_key":"k"})", R"(Account { account_id: "a", public_key: "k" })"},
      {R"({"t":"nick_account","nick":"n","account_id":"a"})", R"(NickAccount { nick: "n", account_id: "a" })"},
      {R"({"t":"group_status","group_id":"g","exists":false})", R"(GroupStatus { group_id: "g", exists: false })"},
      {R"({"t":"join_requests","group_id":"g","accounts":["a","b"]})",
       R"(JoinRequests { group_id: "g", accounts: ["a", "b"] })"},
      {R"({"t":"invites","channels":[["g","#c"]]})",
       R"(Invites { channels: [ChannelInvite { group_id: "g", name: "#c" }] })"},
      {R"({"t":"parts","group_id":"g","accounts":[]})", R"(Parts { group_id: "g", accounts: [] })"},
      {R"({"t":"delivery","group_id":"g","from":"f","blob":"b","kind":"app"})",
       R"(Delivery { group_id: "g", from: "f", blob: "b", kind: "app" })"},
      {R"({"t":"direct","from":"f","blob":"b","kind":"k"})", R"(Direct { from: "f", blob: "b", kind: "k" })"},
      {R"({"t":"mailbox","items":[{"kind":"direct","from":"f","blob":"x","ts":1}]})",
       R"(Mailbox { items: [MailboxItem { kind: "direct", group_id: None, from: "f", blob: "x" }] })"},
      {R"(["pong"])", "Pong"},
      {R"({"t":"presence","group_id":"g","online":["a"],"typing":[]})",
       R"(Presence { group_id: "g", online: ["a"], typing: [] })"},
      {R"({"t":"blob_chunk","blob_id":"b","seq":4294967295,"last":true,"data":"d"})",
       R"(BlobChunk { blob_id: "b", seq: 4294967295, last: true, data: "d" })"},
      {R"({"t":"error","message":"\"é\"\n\u001b"})", R"(Error { message: "\"é\"\n\u{1b}" })"},
      {R"({"t":"snapshot","items":[["app","g","f","x"]],"joins":[{"group_id":"g","accounts":["a"]}],"parts":[],)"
       R"("invites":[],"presence":[{"group_id":"g","online":["a"],"typing":["b"]}]})",
       R"(Snapshot { items: [MailboxItem { kind: "app", group_id: Some("g"), from: "f", blob: "x" }], )"
       R"(joins: [GroupAccounts { group_id: "g", accounts: ["a"] }], parts: [], invites: [], )"
       R"(presence: [GroupPresence { group_id: "g", online: ["a"], typing: ["b"] }] })"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(must(parse_server_msg(bytes_of(text))).debug_text(), shown);
}

TEST(ServerMsg, AMalformedMessageIsRefusedWhole) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"", ""},
      {R"("ok")", "internally tagged enum ServerMsg"},
      {R"({"t":"ok"},)", "trailing characters"},
      {R"({"t":3})", "variant identifier"},
      {R"({"t":"Challenge","nonce":""})", "`challenge`, `authed`, `ok`"},
      {R"({"t":"ok","t":"ok"})", "duplicate field `t`"},
      {"[]", "missing field `t`"},
      {R"({"t":"authed","account_id":"a","sync":null})", "invalid type"},
      {R"({"t":"blob_chunk","blob_id":"b","last":true})", "missing field `seq`"},
      {R"(["blob_chunk","b",4294967296,true,"d"])", "invalid value"},
      {R"(["blob_chunk","b",1.0,true,"d"])", "invalid type"},
      {R"(["blob_chunk","b"])", "struct variant ServerMsg::BlobChunk with 4 elements"},
      {R"(["challenge","a","b"])", "1 element in sequence"},
      {R"({"t":"snapshot","items":[],"joins":[],"parts":[],"invites":[]})", "missing field `presence`"},
      {R"(["invites",[7]])", "struct ChannelInvite"},
      {R"(["mailbox",[["app"]]])", "struct MailboxItem with 4 elements"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_THAT(error_of(parse_server_msg(bytes_of(text))), AllOf(StartsWith("json: "), HasSubstr(error))) << text;
  }
}

TEST(DirectEnvelope, IsWrittenWithAllItsKeysAndReadWithAny) {
  const auto rewritten = [](std::string_view text) {
    const auto envelope = parse_direct_envelope(bytes_of(text));
    return envelope ? write_direct_envelope(*envelope) : error_of(envelope);
  };
  EXPECT_EQ(rewritten(R"({"from_fp":"f","ts":1,"t":"query"})"),
            R"({"t":"query","name":null,"group_id":null,"welcome":null,"from_nick":null,"from_account":null,)"
            R"("from_fp":"f"})");
  EXPECT_EQ(rewritten(R"(["welcome","#c","g","w","n","a",null])"),
            R"({"t":"welcome","name":"#c","group_id":"g","welcome":"w","from_nick":"n","from_account":"a",)"
            R"("from_fp":null})");
  EXPECT_THAT(rewritten(R"({"name":"#c"})"), HasSubstr("missing field `t`"));
  EXPECT_THAT(rewritten(R"(["welcome",null,null,null,null,null])"), HasSubstr("struct DirectEnvelope with 7 elements"));
}

}  // namespace
}  // namespace mirelan::test
