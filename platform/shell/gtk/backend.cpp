#include "gtk/backend.hpp"

#include <csignal>

#include <glib-unix.h>

#include "gtk/notifier.hpp"
#include "gtk/save_dialog.hpp"
#include "gtk/web_view.hpp"
#include "gtk/window.hpp"
#include "os/paths.hpp"

namespace mirelan::shell::gtk {
namespace {

// Logging out and Ctrl-C give the application the same chance to finish as the close button does.
void close_on_signals(Window& window) {
  const auto request_close = [](gpointer target) -> gboolean {
    static_cast<Window*>(target)->close();
    return G_SOURCE_CONTINUE;
  };
  for (const int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, request_close, &window);
}

// File dialogs put what is chosen in them on the desktop's list of recent files, which would give away the names of
// attachments. GTK's own switch, gtk-recent-files-enabled, also erases the list that the user has. So this takes away
// the handler that writes it.
void leave_recent_files_alone() {
  GTK_RECENT_MANAGER_CLASS(g_type_class_ref(GTK_TYPE_RECENT_MANAGER))->changed = nullptr;
}

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(WebViewFactory factory) : make_view_(std::move(factory)) {}

  Result<> start(const PackageInfo& package) override {
    g_set_prgname(package.identifier.c_str());  // by which the desktop matches the window with its entry
    g_set_application_name(package.name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return failure(Error{"cannot open the display"});
    leave_recent_files_alone();
    notifier_.emplace(package);
    return ok();
  }

  Window& open_window(const Context& context, WindowListener& listener) override {
    Window& window =
        window_.emplace(make_view_(make_web_context().get(), make_web_settings().get()), context, listener);
    close_on_signals(window);
    return window;
  }

  // Not gtk_main, which writes the list of recent files once more as it ends.
  void run_event_loop() override {
    while (window_->exists()) g_main_context_iteration(nullptr, true);
  }

  std::optional<std::filesystem::path> data_folder(std::string_view identifier) const override {
    const std::optional<std::filesystem::path> root = os::user_data_folder();
    if (!root) return std::nullopt;
    return *root / identifier;
  }

  void notify(Notification notification) override {
    post([this, notification = std::move(notification)]() mutable { notifier_->show(std::move(notification)); });
  }

  Task<std::optional<std::filesystem::path>> choose_save_path(std::string suggested_name) override {
    return show_save_dialog(std::move(suggested_name));
  }

 private:
  WebViewFactory make_view_;
  std::optional<Notifier> notifier_;
  std::optional<MainWindow> window_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return make_backend(make_web_view); }
std::unique_ptr<Backend> make_backend(WebViewFactory factory) {
  return std::make_unique<GtkBackend>(std::move(factory));
}

}  // namespace mirelan::shell::gtk
