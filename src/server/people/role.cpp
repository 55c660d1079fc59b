/*
 * Converts roles to and from their names; role_from_name accepts only the exact lower-case names
 * role_name gives, and returns nullopt for anything else.
 */
#include "server/people/role.h"

namespace tw {

std::string role_name(Role role) {
  switch (role) {
    case Role::kViewer:
      return "viewer";
    case Role::kEditor:
      return "editor";
    case Role::kAdmin:
      return "admin";
  }
  // Reached only for a value outside the three enumerators; such a value is named as the least
  // role.
  return "viewer";
}

std::optional<Role> role_from_name(std::string_view name) {
  for (Role role : {Role::kViewer, Role::kEditor, Role::kAdmin}) {
    if (role_name(role) == name) return role;
  }
  return std::nullopt;
}

}  // namespace tw
