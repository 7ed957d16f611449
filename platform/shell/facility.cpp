/*
 * Implements the shell's own commands and lists them in constant tables. App::run_built_in has
 * already checked the permission when it calls one.
 */
#include "shell/facility.hpp"

#include "shell/app.hpp"

namespace mirelan::shell {
namespace {

Answer app_info(App& app, Window&, const Call&) { return answer(app.context().package); }

Answer window_state(App&, Window& caller, const Call&) { return answer(caller.state()); }

Answer toggle_maximized(App&, Window& caller, const Call&) {
  caller.toggle_maximized();
  return answer();
}

Answer show_notification(App& app, Window&, const Call& call) {
  TRY_ASSIGN(std::string title, call.argument<std::string>("title"));
  TRY_ASSIGN(std::string body, call.argument<std::string>("body"));
  // A missing title or body has returned an error by now. The answer below says only that the
  // request was taken, since a notification that cannot be shown is dropped.
  app.notify({std::move(title), std::move(body)});
  return answer();
}

// The tables have static storage, so the spans returned below stay valid.
constexpr BuiltInCommand application_commands[] = {{"shell:app.info", app_info}};
constexpr BuiltInCommand window_commands[] = {{"shell:window.state", window_state},
                                              {"shell:window.toggle_maximized", toggle_maximized}};
constexpr BuiltInCommand notification_commands[] = {{"shell:notification.show", show_notification}};

}  // namespace

Facility application_facility() { return application_commands; }
Facility window_facility() { return window_commands; }
Facility notification_facility() { return notification_commands; }

}  // namespace mirelan::shell
