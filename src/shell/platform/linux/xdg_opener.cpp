#include "shell/platform/linux/xdg_opener.h"

#include <glib.h>

namespace tw::shell {

void XdgOpener::open(const std::string& url) {
  // Found on the search path, not waited for (GLib reaps it), failures ignored.
  const gchar* argv[] = {"xdg-open", url.c_str(), nullptr};
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                nullptr, nullptr);
}

}  // namespace tw::shell
