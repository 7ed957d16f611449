// The GTK window around the web view.
#pragma once

#include <mutex>
#include <optional>

#include <gtk/gtk.h>

#include "gtk/bridge.hpp"
#include "shell/backend.hpp"

namespace mirelan::shell::gtk {

class MainWindow final : public Window {
 public:
  // Takes the view's floating reference.
  MainWindow(WebKitWebView* view, const Context& context, WindowListener& listener);

  // For the event loop's thread.
  bool exists() const { return window_ != nullptr; }

  WindowState state() const override;
  void hide() override;
  void toggle_maximized() override;
  void close() override;

 private:
  void post_while_open(void (*action)(GtkWindow*));

  gboolean on_delete(GdkEvent*);
  gboolean on_state_changed(GdkEventWindowState* event);
  void on_activity_changed(GParamSpec*);
  // With the mutex held.
  void update_focus();
  void on_resized(GdkRectangle* area);
  void on_destroy();

  WindowListener& listener_;
  GtkWindow* window_;  // nothing once it is destroyed
  std::optional<Bridge> bridge_;

  // GTK may be asked only on the event loop's thread, so the others read this copy.
  mutable std::mutex mutex_;
  WindowState state_;
  bool active_ = false;
};

}  // namespace mirelan::shell::gtk
