#include "gtk/save_dialog.hpp"

#include <gtk/gtk.h>

#include "async/event.hpp"
#include "gtk/glib.hpp"

namespace mirelan::shell::gtk {
namespace {

struct Choice {
  async::Event made;
  std::optional<std::filesystem::path> path;
};

// Takes over the reference to the dialog and the copy of the pointer.
void on_response(GtkFileChooserNative* answered, gint response, std::shared_ptr<Choice>* pending) {
  const Ref<GtkFileChooserNative> dialog(answered);
  const std::unique_ptr<std::shared_ptr<Choice>> owner(pending);
  Choice& choice = **owner;

  // A dialog that was dismissed still has a file name, so only the response tells.
  if (response == GTK_RESPONSE_ACCEPT) {
    const Ref<char, g_free> path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
    if (path) choice.path = path.get();
  }
  choice.made.set();
}

void open_dialog(const std::string& suggested_name, const std::shared_ptr<Choice>& choice) {
  auto* dialog = gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), true);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr(choice));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Task<std::optional<std::filesystem::path>> show_save_dialog(std::string suggested_name) {
  const auto choice = std::make_shared<Choice>();
  post([choice, name = std::move(suggested_name)] { open_dialog(name, choice); });
  co_await choice->made.wait();
  co_return std::move(choice->path);
}

}  // namespace mirelan::shell::gtk
