/*
 * Puts the web view in a top-level GTK window and keeps a copy of the window's state that any
 * thread can read. Commands such as hide() are posted to the event loop, where alone window_ is
 * used. GTK's signals then report what really changed, and their handlers update the copy under
 * the mutex. Closing runs through the listener, which can refuse, and destruction ends the bridge
 * and clears window_, after which posted commands do nothing.
 */
#include "gtk/window.hpp"

#include <fmt/core.h>

#include "gtk/glib.hpp"
#include "gtk/page.hpp"

namespace mirelan::shell::gtk {
namespace {

// Both show before the page has painted, and while a resize runs ahead of it.
void set_background(GtkWindow* window, WebKitWebView* view, Colour colour) {
  // GDK wants channels from 0 to 1, so 51 becomes 0.2. Dividing by an integer 255 would turn every
  // value below 255 into 0.
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1};
  webkit_web_view_set_background_color(view, &rgba);

  const Ref<GtkCssProvider> style(gtk_css_provider_new());
  const std::string css =
      fmt::format("window {{ background: rgb({}, {}, {}); }}", colour.red, colour.green, colour.blue);
  gtk_css_provider_load_from_data(style.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// An image that does not load leaves the window without an icon.
void set_icon(GtkWindow* window, ByteView png) {
  // The stream reads the caller's bytes without copying them, which is enough because the image is
  // decoded before this function returns.
  const Ref<GInputStream> stream(g_memory_input_stream_new_from_data(png.data(), std::ssize(png), nullptr));
  const Ref<GdkPixbuf> icon(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

}  // namespace

// The bridge is made before load_page() runs, because it serves only pages loaded after it. The
// signals are connected before the window is shown, so the first size and state changes reach the
// copy as well.
MainWindow::MainWindow(WebKitWebView* view, const Context& context, WindowListener& listener)
    : listener_(listener),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      bridge_(std::in_place, view, context.script_interface, listener),
      state_{.title = context.window.title, .size = context.window.size} {
  const WindowConfig& config = context.window;
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.size.width, config.size.height);
  // The minimum is requested for the view, and the window cannot be made smaller than its child
  // asks.
  gtk_widget_set_size_request(GTK_WIDGET(view), config.min_size.width, config.min_size.height);
  set_background(window_, view, config.background);
  set_icon(window_, context.icon_png);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));

  connect<&MainWindow::on_delete>(window_, "delete-event", this);
  connect<&MainWindow::on_state_changed>(window_, "window-state-event", this);
  connect<&MainWindow::on_activity_changed>(window_, "notify::is-active", this);
  connect<&MainWindow::on_resized>(view, "size-allocate", this);
  connect<&MainWindow::on_destroy>(window_, "destroy", this);

  load_page(view, context);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

WindowState MainWindow::state() const {
  const std::scoped_lock lock(mutex_);
  return state_;
}

void MainWindow::hide() {
  post_while_open([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

void MainWindow::toggle_maximized() {
  post_while_open([](GtkWindow* window) {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  });
}

// Goes the same way as the user's close button: GTK raises delete-event, so on_delete() still asks
// the listener.
void MainWindow::close() { post_while_open(gtk_window_close); }

// Tests window_ when the action runs, not when it is posted, since the window may be destroyed in
// between. The posted function holds a plain this, so the object must outlive it.
void MainWindow::post_while_open(void (*action)(GtkWindow*)) {
  post([this, action] {
    if (window_) action(window_);
  });
}

// True stops GTK from destroying the window, which it does by default after this signal.
gboolean MainWindow::on_delete(GdkEvent*) { return listener_.close_requested() == CloseVerdict::cancel; }

gboolean MainWindow::on_state_changed(GdkEventWindowState* event) {
  const auto is = [event](GdkWindowState flag) { return (event->new_window_state & flag) != 0; };
  const std::scoped_lock lock(mutex_);
  state_.visible = !is(GDK_WINDOW_STATE_WITHDRAWN);
  state_.maximized = is(GDK_WINDOW_STATE_MAXIMIZED);
  state_.minimized = is(GDK_WINDOW_STATE_ICONIFIED);
  // Activity and window state arrive as separate signals in no fixed order, so both handlers work
  // the focus out again. The lock is already held here, and the mutex is not recursive.
  update_focus();
  return GDK_EVENT_PROPAGATE;
}

// Not GDK_WINDOW_STATE_FOCUSED, which counts a window as always focused under a window manager that does not report
// focus itself. Whether the window is active follows the keyboard focus under any.
void MainWindow::on_activity_changed(GParamSpec*) {
  if (!window_) return;
  const bool active = gtk_window_is_active(window_);
  const std::scoped_lock lock(mutex_);
  active_ = active;
  update_focus();
}

void MainWindow::update_focus() { state_.focused = active_ && state_.visible && !state_.minimized; }

// Connected to the view, so the recorded size is that of the page's area, without any decorations.
void MainWindow::on_resized(GdkRectangle* area) {
  const std::scoped_lock lock(mutex_);
  state_.size = {area->width, area->height};
}

void MainWindow::on_destroy() {
  // Ends the bridge while the view still exists, as GTK destroys a window's children only after
  // the connected handlers have run.
  bridge_.reset();
  window_ = nullptr;
  const std::scoped_lock lock(mutex_);
  state_.visible = state_.focused = false;
}

}  // namespace mirelan::shell::gtk
