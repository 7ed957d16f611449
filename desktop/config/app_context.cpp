#include "config/app_context.hpp"

namespace mirelan::desktop {
namespace {

// The page runs its own script and no other, loads nothing from the network, and shows attachments from data:
// addresses.
constexpr const char* content_security_policy =
    "default-src 'self'; "
    "img-src 'self' data:; "
    "media-src 'self' data:; "
    "frame-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; "
    "script-src 'self'";

shell::WindowConfig main_window_config() {
  return {
      .label = std::string(main_window),
      .page = "index.html",
      .title = product_name,
      .size = {1120, 740},
      .min_size = {420, 480},
      .background = {0x10, 0x17, 0x1d},  // the page's --night
  };
}

shell::PermissionTable main_window_permissions() {
  shell::PermissionTable table;
  table.grant(shell::application_facility(), main_window);
  table.grant(shell::window_facility(), main_window);
  table.grant(shell::notification_facility(), main_window);
  return table;
}

}  // namespace

AppContext build_app_context(shell::AssetTable assets) {
  return {
      .package = {.name = product_name, .version = version, .identifier = identifier, .package_name = package_name},
      .window = main_window_config(),
      .icon_png = window_icon(),
      .assets = assets,
      .content_security_policy = content_security_policy,
      .script_interface = "__MIRELAN__",
      .permissions = main_window_permissions(),
  };
}

}  // namespace mirelan::desktop
