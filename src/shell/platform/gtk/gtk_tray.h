#pragma once
// The tray icon: a GtkStatusIcon (the one GTK 3 tray that reports a left click)
// with a popup menu on the right button.

#include <gtk/gtk.h>

#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/tray.h"

namespace tw::shell {

class GtkTray {
 public:
  // Throws std::runtime_error when the icon or its menu cannot be built.
  GtkTray(const TraySpec& spec, TrayHandlers handlers);
  ~GtkTray();

  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  static void on_menu_item(GtkMenuItem* entry, gpointer self);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);

  TrayHandlers handlers_;
  std::vector<std::string> item_ids_;
  GObjectPtr<GObject> icon_;  // the GtkStatusIcon
  GtkWidget* menu_ = nullptr;
};

}  // namespace tw::shell
