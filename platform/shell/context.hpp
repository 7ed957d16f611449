// Everything an application tells the shell about itself. Nothing in it changes while the program runs.
#pragma once

#include <string>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/window.hpp"

namespace mirelan::shell {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string identifier;  // names the data folder and the desktop entry
  std::string package_name;
  std::string authors;
  std::string description;
};
BOOST_DESCRIBE_STRUCT(PackageInfo, (), (name, version, identifier, package_name, authors, description))

struct Context {
  PackageInfo package;
  WindowConfig window;
  ByteView icon_png;
  AssetTable assets;
  std::string content_security_policy;
  // The global object through which the page calls: `NAME.core.invoke(command, args)` answers a promise.
  std::string script_interface;
  PermissionTable permissions;
};

}  // namespace mirelan::shell
