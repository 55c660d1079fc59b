#pragma once
// The configuration record: what the shell knows about itself at build time.

#include <span>
#include <string>
#include <string_view>

#include "shell/platform/main_window.h"
#include "shell/platform/tray.h"

namespace tw::shell {

// The page is served as tokenwarden://app/<path>.
inline constexpr const char* kAssetScheme = "tokenwarden";
inline constexpr std::string_view kAssetOrigin = "tokenwarden://app";

// The backend executable, installed next to the shell's own executable.
inline constexpr const char* kSidecarName = "tokenwarden-server";

// Name under which the page finds the bridge: window.webkit.messageHandlers.tokenwarden.
inline constexpr const char* kBridgeName = "tokenwarden";

// When set to "1", the webview accepts WebDriver automation (WebKitWebDriver).
inline constexpr const char* kAutomationEnv = "TOKENWARDEN_AUTOMATION";

WindowSpec main_window_spec();

// The default window icon (PNG), also shown in the tray.
std::span<const unsigned char> default_window_icon();
TraySpec tray_spec();

inline constexpr const char* kTrayShowId = "show";
inline constexpr const char* kTrayQuitId = "quit";

}  // namespace tw::shell
