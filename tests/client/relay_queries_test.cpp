// Which queries lose their nick, and where the lines that an account left wait for its query.
#include "client/relay_queries.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace mirelan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

std::string account(int n) { return fmt::format("{:032x}", n); }
std::string key_of(int n) { return account(n) + std::string(96, 'e'); }

// Only a record under the nick that names another account takes it from the query: no record, or the peer's own, or a
// name that is no nick, leaves it.
TEST(RelayQueries, AQueryLosesANickWhoseRecordIsAnotherAccountsKey) {
  VaultPlain vault;
  TrustRecords trust(vault);
  trust.trust("sam", key_of(2));
  trust.verify("pat", key_of(3));
  trust.trust("kim", key_of(4));
  trust.trust(account(5), key_of(6));
  const RelayQueries queries({{"sam", account(1)},
                              {"pat", account(3)},
                              {"kim", account(4)},
                              {"lee", account(7)},
                              {account(5), account(5)},
                              {"@" + account(8), account(8)}},
                             {});
  EXPECT_THAT(queries.named_against(trust), ElementsAre(account(1)));
}

// The lines go to the query that the account holds, from both forms of its id, but never from a name that another
// query of its goes by or that is held.
TEST(RelayQueries, TheLinesThatAnAccountLeftGoToTheQueryThatItHolds) {
  const RelayQueries queries({{"ned", account(1)},
                              {account(2), account(2)},
                              {"lou", account(3)},
                              {"@" + account(3), account(3)},
                              {"mo", account(4)}},
                             {});
  const auto is_held = [](const std::string& name) { return name == "lou" || name == "@" + account(4); };
  EXPECT_THAT(queries.names_left(is_held), UnorderedElementsAre(Pair(account(1), "ned"), Pair("@" + account(1), "ned"),
                                                                Pair("@" + account(2), account(2)),
                                                                Pair(account(3), "lou"), Pair(account(4), "mo")));
  EXPECT_THAT(RelayQueries().names_left(is_held), IsEmpty());
}

// A refused opening is kept for its account, the newest only, and only while the account counts among the strangers:
// within their bound, and not beyond the moment when the user takes part in its query or it gives way.
TEST(RelayQueries, KeepsRefusedOpeningsOnlyOfStrangers) {
  RelayQueries queries;
  const auto not_yet = [](const std::string&) { return false; };
  for (int n = 0; n < static_cast<int>(RelayQueries::max_strangers) + 8; ++n) {
    queries.count_stranger(account(n), not_yet);
    queries.refuse(account(n), "wren");
  }
  EXPECT_EQ(queries.refused().size(), RelayQueries::max_strangers);
  EXPECT_FALSE(queries.was_refused(account(7), "wren"));
  EXPECT_TRUE(queries.was_refused(account(8), "wren"));
  EXPECT_FALSE(queries.was_refused(account(8), "robin"));

  queries.refuse(account(8), "robin");
  queries.refuse(account(1000), "wren");  // no stranger
  queries.forget_peer(account(9));
  queries.open("jay", account(10));
  queries.count_stranger(account(11), [](const std::string& name) { return name == "jay"; });
  queries.forget_refused(account(12));
  EXPECT_TRUE(queries.was_refused(account(8), "robin"));
  EXPECT_FALSE(queries.was_refused(account(8), "wren"));
  for (int gone : {9, 10, 12, 1000}) EXPECT_FALSE(queries.was_refused(account(gone), "wren")) << gone;
  EXPECT_TRUE(queries.was_refused(account(11), "wren"));

  const RelayQueries stored({}, {account(1)}, {{account(1), "wren"}, {account(2), "wren"}});
  EXPECT_THAT(stored.refused(), ElementsAre(Pair(account(1), "wren")));
}

}  // namespace
}  // namespace mirelan::test
