#pragma once
// The rows a statement returned, read in PostgreSQL's text format. A getter
// given a column of another type, or NULL where a value is required, throws an
// internal DomainError: that is a fault of the statement, not of the data.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tw::pg {

class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}

  int rows() const { return PQntuples(result_.get()); }
  int columns() const { return PQnfields(result_.get()); }
  // Rows an INSERT, UPDATE or DELETE touched.
  int64_t affected() const;
  // The command tag, e.g. "COMMIT", or "ROLLBACK" for a COMMIT of a failed transaction.
  std::string command() const { return PQcmdStatus(result_.get()); }

  bool is_null(int row, int column) const;
  std::string text(int row, int column) const;
  int64_t integer(int row, int column) const;
  double real(int row, int column) const;
  bool boolean(int row, int column) const;

 private:
  struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  const char* value(int row, int column) const;

  std::unique_ptr<PGresult, Clear> result_;
};

}  // namespace tw::pg
