// Desktop notifications, by the freedesktop.org notification protocol on the session bus. Nothing here waits for the
// daemon, so one that hangs or is missing costs the window nothing.
#pragma once

#include <gio/gio.h>

#include "gtk/glib.hpp"
#include "shell/backend.hpp"

namespace mirelan::shell::gtk {

// For the event loop's thread. It must outlast the loop.
class Notifier {
 public:
  explicit Notifier(PackageInfo package);
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void show(Notification notification);

 private:
  void send(const Notification& notification, bool daemon_reads_markup);
  void call_daemon(const char* method, GVariant* parameters, const GVariantType* reply_type, GAsyncReadyCallback done,
                   gpointer user_data);

  PackageInfo package_;
  Ref<GDBusConnection> bus_;  // nothing until it is reached
};

}  // namespace mirelan::shell::gtk
