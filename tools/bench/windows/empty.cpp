// The floor of the window's rows: the product's web engine, settings and size around a page that only makes one call.
// Prints a line when that call arrives.
#include <cstdio>

#include "config/app_context.hpp"
#include "gtk/web_view.hpp"

int main() {
  using namespace mirelan::shell::gtk;
  gtk_init(nullptr, nullptr);
  WebKitWebView* view = make_web_view(make_web_context().get(), make_web_settings().get());

  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  connect(
      manager, "script-message-received", +[] {
        std::puts("called");
        std::fflush(stdout);
      });
  webkit_user_content_manager_register_script_message_handler(manager, "call");
  webkit_web_view_load_html(view, "<script>webkit.messageHandlers.call.postMessage(0)</script>", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const auto [width, height] = mirelan::desktop::build_app_context({}).window.size;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  while (true) g_main_context_iteration(nullptr, true);
}
