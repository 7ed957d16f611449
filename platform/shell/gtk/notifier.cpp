/*
 * Shows desktop notifications through asynchronous calls on the session bus. The constructor asks
 * for the connection, and show() drops what it is given until that has arrived. Each show() first
 * asks the daemon what it supports; the answer decides whether send() escapes the body before the
 * Notify call goes out. If that question fails, the notification is not sent.
 */
#include "gtk/notifier.hpp"

#include "base/utf8.hpp"

namespace mirelan::shell::gtk {
namespace {

// Unescaped, a peer's message could put links and images on the desktop.
std::string escape_markup(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The reply is a tuple holding one array of strings, hence child 0: (['body', 'body-markup'],) has
// the capability "body-markup".
bool has_capability(GVariant* reply, const char* capability) {
  const Ref<GVariant, g_variant_unref> list(g_variant_get_child_value(reply, 0));
  const Ref<char*, g_strfreev> names(g_variant_dup_strv(list.get(), nullptr));
  return g_strv_contains(names.get(), capability);
}

}  // namespace

Notifier::Notifier(PackageInfo package) : package_(std::move(package)) {
  const auto reached = [](GObject*, GAsyncResult* result, gpointer self) {
    // A failed connection gives null here, so bus_ stays empty and show() goes on returning early.
    static_cast<Notifier*>(self)->bus_.reset(g_bus_get_finish(result, nullptr));
  };
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, reached, this);
}

// Asks each time whether the body is read as markup, since the daemon can be replaced while the program runs.
void Notifier::show(Notification notification) {
  if (!bus_) return;
  using Pending = std::pair<Notifier*, Notification>;
  const auto answered = [](GObject* bus, GAsyncResult* result, gpointer user_data) {
    // Takes ownership before anything can fail, so the pair is freed even when the call brings no
    // reply.
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(user_data));
    const Ref<GVariant, g_variant_unref> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
    if (reply) pending->first->send(pending->second, has_capability(reply.get(), "body-markup"));
  };
  call_daemon("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), answered, new Pending(this, std::move(notification)));
}

void Notifier::send(const Notification& notification, bool daemon_reads_markup) {
  constexpr guint32 replaces_none = 0;
  constexpr gint32 default_timeout = -1;
  const std::string title = utf8_lossy(notification.title);
  // D-Bus strings must be valid UTF-8, so both texts are repaired. For a daemon that reads markup,
  // "a < b" goes out as "a &lt; b"; any other would show the entity literally.
  const std::string body = utf8_lossy(daemon_reads_markup ? escape_markup(notification.body) : notification.body);
  const char* const identifier = package_.identifier.c_str();
  // The @as gives the empty list of actions its type, which GVariant cannot infer. With no
  // callback, a failed call passes silently.
  call_daemon("Notify",
              g_variant_new_parsed("(%s, %u, %s, %s, %s, @as [], {'desktop-entry': <%s>}, %i)", package_.name.c_str(),
                                   replaces_none, identifier, title.c_str(), body.c_str(), identifier, default_timeout),
              nullptr, nullptr, nullptr);
}

void Notifier::call_daemon(const char* method, GVariant* parameters, const GVariantType* reply_type,
                           GAsyncReadyCallback done, gpointer user_data) {
  constexpr const char* service = "org.freedesktop.Notifications";
  g_dbus_connection_call(bus_.get(), service, "/org/freedesktop/Notifications", service, method, parameters, reply_type,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, done, user_data);
}

}  // namespace mirelan::shell::gtk
