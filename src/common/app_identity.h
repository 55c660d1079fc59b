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
// The descriptor of a listening socket that the shell hands its backend, which
// then serves on it instead of binding a port of its own.
inline constexpr const char* kListenFdEnv = "TOKENWARDEN_LISTEN_FD";
inline constexpr int kInheritedListenFd = 3;

}  // namespace tw
