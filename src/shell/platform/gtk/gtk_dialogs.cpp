/*
 * Shows each Dialogs question as a modal GtkMessageDialog over the window set with set_parent, and
 * turns the GTK response into the interface's result.
 */
#include "shell/platform/gtk/gtk_dialogs.h"

namespace tw::shell {

// gtk_dialog_run blocks the caller in a nested loop until the dialog answers; any response other
// than OK or Yes, closing the dialog included, counts as false. The "%s" keeps the text from being
// read as a format string.
int GtkDialogs::run(const std::string& title, const std::string& text, GtkMessageType type,
                    GtkButtonsType buttons) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return answer;
}

void GtkDialogs::message(const std::string& title, const std::string& text) {
  run(title, text, GTK_MESSAGE_INFO, GTK_BUTTONS_OK);
}

bool GtkDialogs::ok_cancel(const std::string& title, const std::string& text) {
  return run(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL) == GTK_RESPONSE_OK;
}

bool GtkDialogs::yes_no(const std::string& title, const std::string& text) {
  return run(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
}

}  // namespace tw::shell
