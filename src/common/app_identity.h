#pragma once
// Who the application is: shared by the shell and the backend service.

namespace tw {

inline constexpr const char* kAppName = "Tokenwarden";
inline constexpr const char* kAppVersion = "1.1.0";
// Names the per-user data directory, so the shell and web mode share one.
inline constexpr const char* kBundleId = "app.tokenwarden.desktop";
// Port of the backend service when it runs alone (web mode).
inline constexpr unsigned short kWebModePort = 5757;
// Header carrying the shell's per-run token on every /api/ request.
inline constexpr const char* kTokenHeader = "x-tokenwarden-token";
inline constexpr const char* kTokenEnv = "TOKENWARDEN_TOKEN";

}  // namespace tw
