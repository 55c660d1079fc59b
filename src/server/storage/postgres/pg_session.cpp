#include "server/storage/postgres/pg_session.h"

#include <optional>

#include "server/errors/domain_error.h"

namespace tw::pg {
namespace {

DomainError fault(const std::string& what) {
  return DomainError(ErrorKind::kInternal, "internal", "database: " + what);
}

class Statement : public sql::Statement {
 public:
  Statement(Session& session, Sql sql) : session_(session), sql_(sql) {}

  sql::Statement& bind(int index, std::string_view text) override { return set(index, text); }
  sql::Statement& bind(int index, int64_t value) override { return set(index, value); }
  sql::Statement& bind(int index, double value) override { return set(index, value); }
  sql::Statement& bind_null(int index) override { return set(index, nullptr); }

  bool step() override {
    if (!result_) {
      result_.emplace(session_.run(sql_, params_));
      row_ = -1;
    }
    return ++row_ < result_->rows();
  }
  sql::Statement& reset() override {
    result_.reset();
    params_.clear();
    return *this;
  }

  std::string text(int column) const override {
    return is_null(column) ? std::string() : result_->text(row_, column);
  }
  int64_t integer(int column) const override {
    return is_null(column) ? 0 : result_->integer(row_, column);
  }
  double real(int column) const override {
    return is_null(column) ? 0.0 : result_->real(row_, column);
  }
  bool is_null(int column) const override {
    if (!result_) throw fault("a column read before the statement ran");
    return result_->is_null(row_, column);
  }

 private:
  sql::Statement& set(int index, Param value) {
    if (index < 1) throw fault("parameters count from 1");
    if (params_.size() < static_cast<size_t>(index)) params_.resize(index, Param(nullptr));
    params_[index - 1] = std::move(value);
    return *this;
  }

  Session& session_;
  Sql sql_;
  std::vector<Param> params_;
  std::optional<Result> result_;
  int row_ = -1;
};

}  // namespace

std::unique_ptr<sql::Statement> Session::prepare(sql::Sql sql) {
  return std::make_unique<Statement>(*this, Sql::numbered(sql));
}

// As with SQLite's count, a query leaves the count of the last change as it was.
Result Session::run(Sql sql, const std::vector<Param>& params) {
  Result result = connection_.exec(sql, params);
  if (!result.command().starts_with("SELECT")) changes_ = result.affected();
  return result;
}

}  // namespace tw::pg
