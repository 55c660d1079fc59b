#pragma once
// What a statement is made of. Sql only takes text known when the service is
// compiled, so no outside value can become part of a statement: values go in
// as Params, bound to $1, $2, ... and sent apart from the statement's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage/sql/sql_text.h"

namespace tw::pg {

struct Sql {
  consteval Sql(const char* statement) : text(statement) {}
  // The statement written for every engine, its ? placeholders (and SQLite's
  // ?NNN) numbered as $1, $2, ...; quoted text is left as it is. Being made
  // from compile-time text, it is compile-time text too: each is made once.
  static Sql numbered(sql::Sql statement);

  const char* text;

 private:
  struct Numbered {};
  Sql(Numbered, const char* statement) : text(statement) {}
};

// One value in PostgreSQL's text format, or NULL.
class Param {
 public:
  Param(std::nullptr_t) {}
  // Throws an invalid-input DomainError for text holding a NUL character,
  // which PostgreSQL's text cannot hold.
  Param(std::string_view text);
  Param(const char* text) : Param(std::string_view(text)) {}
  Param(const std::string& text) : Param(std::string_view(text)) {}
  Param(int value) : Param(static_cast<int64_t>(value)) {}
  Param(int64_t value) : text_(std::to_string(value)) {}
  Param(double value);
  Param(bool value) : text_(value ? "t" : "f") {}
  template <typename T>
  Param(const std::optional<T>& value) {
    if (value) *this = Param(*value);
  }

  // NULL as nullptr, else a NUL-terminated text that lives as long as this.
  const char* value() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::string> text_;
};

}  // namespace tw::pg
