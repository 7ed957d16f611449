#include "desktop/lib.hpp"

#include <cstdlib>

#include <fmt/core.h>

#include "config/app_context.hpp"
#include "desktop/bridge.hpp"
#include "desktop/closing.hpp"
#include "desktop/state.hpp"
#include "os/files.hpp"
#include "os/heap.hpp"
#include "os/thread.hpp"

namespace mirelan::desktop {
namespace {

constexpr size_t context_stack_size = 8 << 20;
constexpr int context_failed_status = 101;

// Reports why the program cannot start, and answers its exit status.
int stop(int status, std::string_view what, std::string_view cause) {
  fmt::print(stderr, "{}: {}\n", what, cause);
  return status;
}

shell::Result<AppContext> context_thread_body(shell::AssetTable assets) try {
  return build_app_context(assets);
} catch (const std::exception& error) {
  return failure(shell::Error{error.what()});
}

std::filesystem::path vault_file_path(const shell::App& app) {
  return app.data_folder().value_or(".") / "mirelan.vault";
}

void setup_state(shell::App& app, ClientServices services) {
  std::filesystem::path path = vault_file_path(app);
  // The window opens either way. If the folder is missing, creating the vault will tell the user why.
  std::ignore = os::create_private_folders(path.parent_path());
  app.manage(std::make_unique<AppState>(std::move(path), std::move(services)));
}

}  // namespace

int run(shell::Backend& backend, ClientServices services) {
  os::keep_freed_memory();
  shell::Builder builder(backend);
  builder.add_facility(shell::notification_facility())
      .on_setup([&](shell::App& app) { setup_state(app, std::move(services)); })
      .on_call(invoke_dispatch)
      .on_close_requested(on_close_requested);

  // On a thread of its own, because the main thread's stack is only 1 MiB on some systems.
  shell::Result<AppContext> context;
  const auto thread =
      os::run_on_thread("create-context", context_stack_size, [&] { context = context_thread_body(page_assets()); });
  if (!thread) return stop(EXIT_FAILURE, "unable to create thread with 8MiB stack", thread.error().text);
  if (!context)
    return stop(context_failed_status, "the generated context panicked during creation", context.error().text);

  const auto app = std::move(builder).build(*std::move(context));
  if (!app) return stop(EXIT_FAILURE, "error while running Mirelan", app.error().text);
  (*app)->run(save_on_exit);
  return EXIT_SUCCESS;
}

int run(shell::Backend& backend, std::vector<SavedServer> builtin_relays) {
  return run(backend,
             ClientServices{.scanner = os::system_scanner(product_name), .builtin_servers = std::move(builtin_relays)});
}

}  // namespace mirelan::desktop
