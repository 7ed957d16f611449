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

}  // namespace
}  // namespace mirelan::test
