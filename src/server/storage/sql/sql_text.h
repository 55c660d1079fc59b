#pragma once
// The text of a statement, written once for every engine with ? placeholders.
// Only text known when the service is compiled can be one, so no outside
// value can become part of a statement: values are always bound apart.

namespace tw::sql {

struct Sql {
  consteval Sql(const char* statement) : text(statement) {}
  const char* text;
};

}  // namespace tw::sql
