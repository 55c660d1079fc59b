#pragma once
// Decodes an embedded PNG for window and tray icons.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "shell/platform/gtk/glib_ptr.h"

namespace tw::shell {

// Empty when the bytes are not a PNG.
GObjectPtr<GdkPixbuf> pixbuf_from_png(std::span<const unsigned char> png);

}  // namespace tw::shell
