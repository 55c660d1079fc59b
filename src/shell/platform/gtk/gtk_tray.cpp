/*
 * Builds a GtkStatusIcon tray whose mouse clicks reach TrayHandlers::on_click as a button and a
 * phase. Its popup-menu signal shows a menu built from spec.items, and each activation reports
 * that item's id. Every entry stores its index into item_ids_ as object data, and on_menu_item
 * looks the id up by that index.
 */
#include "shell/platform/gtk/gtk_tray.h"

#include <stdexcept>

#include "shell/platform/gtk/pixbuf_from_png.h"

// GtkStatusIcon is deprecated in GTK 3 but is its only tray with click events.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tw::shell {
namespace {

MouseButton button_of(guint button) {
  // GDK numbers the buttons 1 left, 2 middle and 3 right; any other number, such as 8, becomes
  // Other.
  switch (button) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    default:
      return MouseButton::Other;
  }
}

ClickPhase phase_of(GdkEventType type) {
  // GTK sends a double or triple click as an extra press event after the ordinary presses. Those
  // earlier presses still go out as Press, and the extra event as DoublePress.
  switch (type) {
    case GDK_BUTTON_RELEASE:
      return ClickPhase::Release;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return ClickPhase::DoublePress;
    default:
      return ClickPhase::Press;
  }
}

}  // namespace

GtkTray::GtkTray(const TraySpec& spec, TrayHandlers handlers) : handlers_(std::move(handlers)) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (!icon) throw std::runtime_error("cannot create the tray icon");
  icon_.reset(G_OBJECT(icon));
  if (spec.icon_png) {
    if (auto pixbuf = pixbuf_from_png(*spec.icon_png)) {
      gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
    }
  }
  gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());

  menu_ = gtk_menu_new();
  if (!menu_) throw std::runtime_error("cannot create the tray menu");
  // ref_sink takes ownership of the floating menu, so it lives without a parent until the
  // destructor destroys it and drops that reference.
  g_object_ref_sink(menu_);
  for (const auto& item : spec.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    if (!entry) throw std::runtime_error("cannot create the tray menu item " + item.id);
    item_ids_.push_back(item.id);
    // The stored value is the entry's position, e.g. 0 for the first item and 2 for the third.
    g_object_set_data(G_OBJECT(entry), "tray-item", GSIZE_TO_POINTER(item_ids_.size() - 1));
    g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);

  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), this);
  gtk_status_icon_set_visible(icon, TRUE);
}

GtkTray::~GtkTray() {
  // icon_ releases the status icon on its own after this body has run.
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void GtkTray::on_menu_item(GtkMenuItem* entry, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const gsize index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(entry), "tray-item"));
  tray->handlers_.on_menu_item(tray->item_ids_.at(index));
}

gboolean GtkTray::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<GtkTray*>(self)->handlers_.on_click(
      {button_of(event->button), phase_of(event->type)});
  return FALSE;  // the icon still raises its own signals (the right-click menu)
}

void GtkTray::on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  // Positioning against the icon with the signal's button and time places the menu next to the
  // tray icon.
  gtk_menu_popup(GTK_MENU(static_cast<GtkTray*>(self)->menu_), nullptr, nullptr,
                 gtk_status_icon_position_menu, icon, button, time);
}

}  // namespace tw::shell

G_GNUC_END_IGNORE_DEPRECATIONS
