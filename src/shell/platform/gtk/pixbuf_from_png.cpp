/*
 * Decodes PNG bytes through a pixbuf loader fixed to the PNG format, giving an owned pixbuf, or an
 * empty pointer when creating, writing or closing the loader fails.
 */
#include "shell/platform/gtk/pixbuf_from_png.h"

namespace tw::shell {

GObjectPtr<GdkPixbuf> pixbuf_from_png(std::span<const unsigned char> png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader || !gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns its pixbuf; the extra reference keeps it alive after the loader is released.
  return GObjectPtr<GdkPixbuf>(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

}  // namespace tw::shell
