// Which queries lose their nick.
#include "client/relay_queries.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace mirelan::test {
namespace {

using testing::ElementsAre;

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

}  // namespace
}  // namespace mirelan::test
