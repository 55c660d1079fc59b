/*
 * Implements Dialogs with GTK message dialogs modal to a parent window, which the main window sets
 * on construction and clears on destruction.
 */
#pragma once
// Native message and question dialogs (GtkMessageDialog), modal to the main window.

#include <gtk/gtk.h>

#include "shell/platform/dialogs.h"

namespace tw::shell {

class GtkDialogs : public Dialogs {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  GtkWindow* parent() const { return parent_; }

  void message(const std::string& title, const std::string& text) override;
  bool ok_cancel(const std::string& title, const std::string& text) override;
  bool yes_no(const std::string& title, const std::string& text) override;

 private:
  int run(const std::string& title, const std::string& text, GtkMessageType type,
          GtkButtonsType buttons);

  // Null until set_parent is called; dialogs are then shown without a parent window.
  GtkWindow* parent_ = nullptr;
};

}  // namespace tw::shell
