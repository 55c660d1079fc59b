#pragma once
// A database engine as the stores see it: units of work, each in one
// transaction, that prepare statements on a Session. Writes are serialized
// (one at a time, as SQLite has them); reads run beside them and see what was
// committed before they began.

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "server/storage/sql/session.h"

namespace tw::sql {

class Database {
 public:
  virtual ~Database() = default;

  // "sqlite" or "postgresql".
  virtual std::string_view engine() const = 0;
  // Runs a trivial query; throws when the database cannot answer it.
  virtual void ping();

  // Runs `work(session)` in one write transaction; rolls back when it throws.
  template <typename Work>
  auto transaction(Work&& work) {
    return returning(work, [this](const Unit& unit) { in_transaction(unit); });
  }

  // Runs read-only `work(session)` in one read transaction.
  template <typename Work>
  auto read(Work&& work) {
    return returning(work, [this](const Unit& unit) { in_read(unit); });
  }

 protected:
  using Unit = std::function<void(Session&)>;
  virtual void in_transaction(const Unit& unit) = 0;
  virtual void in_read(const Unit& unit) = 0;

 private:
  template <typename Work, typename Runner>
  static auto returning(Work& work, Runner&& run) {
    using Result = std::invoke_result_t<Work&, Session&>;
    if constexpr (std::is_void_v<Result>) {
      run([&](Session& session) { work(session); });
    } else {
      std::optional<Result> result;
      run([&](Session& session) { result.emplace(work(session)); });
      return std::move(*result);
    }
  }
};

// Out of the class: GCC cannot deduce read()'s type inside it before its definition.
inline void Database::ping() {
  read([](Session& session) { session.prepare("SELECT 1")->step(); });
}

}  // namespace tw::sql
