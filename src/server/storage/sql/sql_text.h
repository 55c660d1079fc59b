#pragma once
// The text of a statement, written once for every engine with ? placeholders.
// Only text known when the service is compiled can be one, so no outside
// value can become part of a statement: values are always bound apart.

namespace tw::sql {

struct Sql {
  consteval Sql(const char* statement) : text(statement), postgresql(statement) {}
  // The same statement with SQLite's planner hints (INDEXED BY, CROSS JOIN
  // fixing the join order), which PostgreSQL's planner has no need of and
  // rejects, and its text without them.
  consteval Sql(const char* sqlite, const char* postgresql)
      : text(sqlite), postgresql(postgresql) {}

  const char* text;        // SQLite's
  const char* postgresql;  // PostgreSQL's
};

}  // namespace tw::sql
