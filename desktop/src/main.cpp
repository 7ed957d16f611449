/*
 * Runs the desktop program on the GTK back end with the built-in relays.
 */
#include "desktop/lib.hpp"
#include "gtk/backend.hpp"
#include "vault/builtin_servers.hpp"

int main() { return mirelan::desktop::run(*mirelan::shell::gtk::make_backend(), mirelan::builtin_servers()); }
