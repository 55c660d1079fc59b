#pragma once
// The save question as GTK's file chooser (the desktop portal's where there is
// one), modal to the main window, asking before it replaces a file.

#include "shell/platform/gtk/gtk_dialogs.h"
#include "shell/platform/save_chooser.h"

namespace tw::shell {

class GtkSaveChooser : public SaveChooser {
 public:
  // The chooser is modal to the window the dialogs are modal to.
  explicit GtkSaveChooser(const GtkDialogs& dialogs) : dialogs_(dialogs) {}

  std::optional<std::filesystem::path> choose(const SaveRequest& request) override;

 private:
  const GtkDialogs& dialogs_;
};

}  // namespace tw::shell
