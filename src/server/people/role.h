#pragma once
// What a person may do: a viewer reads, an editor also changes what the
// figures and workflows depend on, an admin also manages the service itself.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

enum class Role { kViewer = 0, kEditor = 1, kAdmin = 2 };

// "viewer", "editor" or "admin".
std::string role_name(Role role);
std::optional<Role> role_from_name(std::string_view name);

// Each role may do what the roles below it may.
inline bool role_allows(Role have, Role needed) {
  return static_cast<int>(have) >= static_cast<int>(needed);
}

// Who made a request. `name` is empty when the service runs without tokens
// (the desktop app, or web mode on loopback for one user).
struct Caller {
  std::string name;
  Role role = Role::kAdmin;
};

}  // namespace tw
