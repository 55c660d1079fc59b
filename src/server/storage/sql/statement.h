#pragma once
// One prepared statement of a session: values bound by position (1, 2, ...
// in the order of the ? placeholders), rows read one by one. A column read as
// a NULL gives "", 0 or 0.0, as SQLite gives them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::sql {

class Statement {
 public:
  virtual ~Statement() = default;

  virtual Statement& bind(int index, std::string_view text) = 0;
  virtual Statement& bind(int index, int64_t value) = 0;
  virtual Statement& bind(int index, double value) = 0;
  virtual Statement& bind_null(int index) = 0;

  // Advances to the next row; false when done. Throws on error.
  virtual bool step() = 0;
  void run() { step(); }
  // Ready to run again with new bindings.
  virtual Statement& reset() = 0;

  virtual std::string text(int column) const = 0;
  virtual int64_t integer(int column) const = 0;
  virtual double real(int column) const = 0;
  virtual bool is_null(int column) const = 0;
};

}  // namespace tw::sql
