#pragma once
// The people who may use the service: a name, a role and the hash
// of their access token. The token itself is shown once, when the person is
// added, and never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/people/role.h"
#include "server/storage/sql/database.h"

namespace tw {

struct Person {
  std::string name;
  Role role = Role::kViewer;
  int64_t created_at = 0;  // epoch ms
};

struct AddedPerson {
  Person person;
  std::string token;  // to hand to the person; not kept anywhere
};

inline constexpr size_t kMaxPersonName = 64;

class UserStore {
 public:
  explicit UserStore(sql::Database& db) : db_(db) {}

  // Throws an invalid-input DomainError for a bad name and a conflict when the
  // name is taken.
  AddedPerson add(const std::string& name, Role role);
  // Oldest first.
  std::vector<Person> all();
  bool remove(const std::string& name);
  // The person whose token this is.
  std::optional<Person> find_by_token(std::string_view token);
  bool any();

 private:
  sql::Database& db_;
};

}  // namespace tw
