/*
 * Asks for a save location with a modal GtkFileChooserNative parented to the dialogs' window. It
 * opens in the request's folder with the suggested name filled in, and returns the chosen path, or
 * nothing on cancel.
 */
#include "shell/platform/gtk/gtk_save_chooser.h"

#include "shell/platform/gtk/glib_ptr.h"

namespace tw::shell {

std::optional<std::filesystem::path> GtkSaveChooser::choose(const SaveRequest& request) {
  GObjectPtr<GtkFileChooserNative> native(gtk_file_chooser_native_new(
      "保存文件 / Save file", dialogs_.parent(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());
  // GTK asks before replacing an existing file, which is why the download side can allow
  // overwriting.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native.get()), TRUE);
  // An empty folder leaves GTK's own starting folder in place.
  if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native.get())) != GTK_RESPONSE_ACCEPT) {
    return std::nullopt;
  }
  GCharPtr chosen(gtk_file_chooser_get_filename(chooser));
  // A choice with no local file name yields nothing, the same as a cancel.
  if (!chosen) return std::nullopt;
  return std::filesystem::path(chosen.get());
}

}  // namespace tw::shell
