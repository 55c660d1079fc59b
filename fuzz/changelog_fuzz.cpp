// A change-log POST body from the page: validated and stored in a real SQLite
// file, then listed back. Whatever is accepted must come back as stored.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "server/errors/domain_error.h"
#include "server/storage/changelog_store.h"
#include "server/storage/database.h"

namespace {

tw::Database& database() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "changelog-fuzz-XXXXXX");
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  static tw::Database db(folder / "fuzz.db");
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
  if (body.is_discarded()) return 0;
  tw::Database& db = database();
  tw::ChangelogStore changelog(db);
  db.transaction([](sqlite3* handle) { tw::Statement(handle, "DELETE FROM changelog").run(); });
  const auto entries =
      body.is_object() ? body.value("entries", nlohmann::ordered_json()) : nlohmann::ordered_json();
  try {
    changelog.append(entries, "");
  } catch (const tw::DomainError& e) {
    if (e.kind != tw::ErrorKind::kInvalidInput) __builtin_trap();
    return 0;
  }
  const auto listed = changelog.list();
  if (listed.size() != entries.size()) __builtin_trap();  // every accepted entry is kept
  return 0;
}
