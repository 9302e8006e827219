/*
 * Shows GTK's native save-file chooser and reports the chosen path through a callback.
 * choose_save_path puts the title, suggested name and callback on the heap and opens the dialog
 * from an idle source on the default main context. on_response answers once, then frees both the
 * Pending record and the dialog.
 */
#include "shell/tracker/save_dialog.h"

#include <gtk/gtk.h>

namespace orbanel {
namespace {

// Owned from choose_save_path until on_response deletes it.
struct Pending {
  std::string title;
  std::string suggested_name;
  std::function<void(std::optional<std::string>)> chosen;
};

// Any response but accept, such as cancel or closing the dialog, answers nothing, as does an
// accept with no file name.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  pending->chosen(std::move(path));
  delete pending;
  // Drops the reference gtk_file_chooser_native_new returned.
  g_object_unref(dialog);
}

}  // namespace

void choose_save_path(const std::string& title, const std::string& suggested_name,
                      std::function<void(std::optional<std::string>)> chosen) {
  auto* pending = new Pending{title, suggested_name, std::move(chosen)};
  // No destroy notify: the Pending lives on after the source is removed and is freed only in
  // on_response.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(p->title.c_str(), nullptr,
                                                                   GTK_FILE_CHOOSER_ACTION_SAVE, "Guardar", "Cancelar");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // GTK asks before replacing an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
        gtk_file_chooser_set_current_name(chooser, p->suggested_name.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), p);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

}  // namespace orbanel
