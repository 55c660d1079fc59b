/*
 * Builds the main window and tray descriptions from the app identity and the embedded icon.
 */
#include "shell/config/app_config.h"

#include "common/app_identity.h"
#include "shell/config/embedded_icon.h"

namespace tw::shell {

WindowSpec main_window_spec() {
  return WindowSpec{
      .label = "main",
      .title = kAppName,
      .start_url = std::string(kAssetOrigin) + "/index.html",
      .storage_dir = {},
      .width = 1280,
      .height = 860,
      .min_width = 900,
      .min_height = 620,
  };
}

std::span<const unsigned char> default_window_icon() { return embedded_icon_png(); }

TraySpec tray_spec() {
  // Tray items carry the kTrayShowId and kTrayQuitId ids, by which their clicks are told apart.
  return TraySpec{
      .icon_png = default_window_icon(),
      .tooltip = kAppName,
      .items = {{kTrayShowId, "显示主窗口"}, {kTrayQuitId, "退出"}},
  };
}

}  // namespace tw::shell
