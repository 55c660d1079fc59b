#include "server/storage/postgres/pg_result.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "server/errors/domain_error.h"

namespace tw::pg {
namespace {

DomainError column_fault(int row, int column, const std::string& what) {
  return DomainError(
      ErrorKind::kInternal, "internal",
      "database: row " + std::to_string(row) + ", column " + std::to_string(column) + ": " + what);
}

template <typename Number>
Number parse(std::string_view text, int row, int column) {
  Number out{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw column_fault(row, column, "not a number: " + std::string(text));
  }
  return out;
}

}  // namespace

int64_t Result::affected() const {
  const char* count = PQcmdTuples(result_.get());
  return *count ? parse<int64_t>(count, 0, 0) : 0;
}

bool Result::is_null(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) {
    throw column_fault(row, column, "no such cell");
  }
  return PQgetisnull(result_.get(), row, column);
}

const char* Result::value(int row, int column) const {
  if (is_null(row, column)) throw column_fault(row, column, "NULL where a value is required");
  return PQgetvalue(result_.get(), row, column);
}

std::string Result::text(int row, int column) const {
  const char* v = value(row, column);
  return std::string(v, static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t Result::integer(int row, int column) const {
  return parse<int64_t>(value(row, column), row, column);
}

double Result::real(int row, int column) const {
  return parse<double>(value(row, column), row, column);
}

bool Result::boolean(int row, int column) const {
  const std::string_view v = value(row, column);
  if (v == "t") return true;
  if (v == "f") return false;
  throw column_fault(row, column, "not a boolean: " + std::string(v));
}

}  // namespace tw::pg
