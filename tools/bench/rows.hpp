// The three sections of the table, one source file each.
#pragma once

#include "full_vault.hpp"
#include "measure.hpp"
#include "table.hpp"

namespace mirelan::bench {

// The operations on a conversation's MLS group, in processor time and with their writes to the key store.
Result<> measure_groups(Table& table, Effort effort);

// The page's commands, from the call that enters the dispatcher to the answer that leaves it.
Result<> measure_commands(Table& table, Effort effort, const FullVault& vault);

// What a relay can make the client keep, as a flood grows. `folder` takes the vault and the relay's data.
Result<> measure_floods(Table& table, Effort effort, const std::filesystem::path& folder);

// The real window with the real page. Needs a display.
Result<> measure_window(Table& table, Effort effort, const FullVault& vault);

}  // namespace mirelan::bench
