/*
 * Keeps the people of the service in the users table, storing a name, a role, a creation time and
 * a token hash. add checks the name, makes a random token and stores only its hex-encoded generic
 * hash. find_by_token hashes a presented token the same way and scans all rows for it.
 * start_sodium runs before the libsodium hashing and random calls in add and find_by_token. Reads
 * go through db_.read and writes through db_.transaction.
 */
#include "server/people/user_store.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "common/time_util.h"
#include "server/errors/domain_error.h"

namespace tw {
namespace {

// 32 random bytes encode to 43 URL-safe base64 characters, so a token is 46 characters long with
// its prefix.
constexpr size_t kTokenBytes = 32;
constexpr const char* kTokenPrefix = "tw_";

void start_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

using TokenHash = std::array<unsigned char, crypto_generichash_BYTES>;

TokenHash hash_of(std::string_view token) {
  TokenHash hash{};
  // An unkeyed hash: the same token always gives the same hash, which is what lets find_by_token
  // look a token up.
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return hash;
}

std::string hex_of(const TokenHash& hash) {
  // One extra byte holds the terminator sodium_bin2hex writes; it is dropped after, so 32 bytes
  // give 64 hex characters.
  std::string hex(hash.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
  hex.pop_back();
  return hex;
}

std::string new_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length includes a terminating NUL, which the resize at the first NUL cuts off.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
  text.resize(text.find('\0'));
  return kTokenPrefix + text;
}

// Letters, digits and ". _ - @": a name goes into logs and change records as it is.
void check_name(const std::string& name) {
  // The size counts bytes, and the limit is kMaxPersonName.
  if (name.empty() || name.size() > kMaxPersonName) {
    throw invalid_input("A name must be 1 to " + std::to_string(kMaxPersonName) +
                        " characters long.");
  }
  // Read as unsigned bytes, any non-ASCII byte fails the test, so accented letters are refused
  // too.
  for (unsigned char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '@';
    if (!allowed) {
      throw invalid_input("A name may hold letters, digits and . _ - @ only: \"" + name + "\".");
    }
  }
}

Person person_of(const sql::Statement& row) {
  // A stored role text that names no known role reads as viewer, the least role.
  return {row.text(0), role_from_name(row.text(1)).value_or(Role::kViewer), row.integer(2)};
}

}  // namespace

AddedPerson UserStore::add(const std::string& name, Role role) {
  check_name(name);
  start_sodium();
  // The token and the creation time are made before the transaction; if the name is taken, the
  // throw discards them and nothing is stored.
  AddedPerson added{{name, role, now_epoch_ms()}, new_token()};
  db_.transaction([&](sql::Session& session) {
    // The existence check runs inside the same transaction as the insert.
    if (session.prepare("SELECT 1 FROM users WHERE name = ?")->bind(1, name).step()) {
      throw DomainError(ErrorKind::kConflict, "person_exists",
                        "There is already a person named " + name + ".");
    }
    session.prepare("INSERT INTO users (name, role, token_hash, created_at) VALUES (?, ?, ?, ?)")
        ->bind(1, name)
        .bind(2, role_name(role))
        .bind(3, hex_of(hash_of(added.token)))
        .bind(4, added.person.created_at)
        .run();
  });
  return added;
}

std::vector<Person> UserStore::all() {
  return db_.read([](sql::Session& session) {
    std::vector<Person> people;
    auto q = session.prepare("SELECT name, role, created_at FROM users ORDER BY created_at, name");
    while (q->step()) people.push_back(person_of(*q));
    return people;
  });
}

bool UserStore::remove(const std::string& name) {
  return db_.transaction([&](sql::Session& session) {
    session.prepare("DELETE FROM users WHERE name = ?")->bind(1, name).run();
    // True only when a row was deleted, so an unknown name returns false.
    return session.changes() > 0;
  });
}

// Every stored hash is compared, each in constant time, so the answer's timing
// tells nothing about how close a guess came.
std::optional<Person> UserStore::find_by_token(std::string_view token) {
  // An empty token is refused without querying.
  if (token.empty()) return std::nullopt;
  start_sodium();
  const std::string wanted = hex_of(hash_of(token));
  return db_.read([&](sql::Session& session) {
    std::optional<Person> found;
    auto q = session.prepare("SELECT name, role, created_at, token_hash FROM users");
    while (q->step()) {
      const std::string stored = q->text(3);
      // The size check keeps sodium_memcmp within both strings; there is no early exit, and if two
      // rows held the same hash, the last one read wins.
      if (stored.size() == wanted.size() &&
          sodium_memcmp(stored.data(), wanted.data(), wanted.size()) == 0) {
        found = person_of(*q);
      }
    }
    return found;
  });
}

bool UserStore::any() {
  // True as soon as a single row exists.
  return db_.read(
      [](sql::Session& session) { return session.prepare("SELECT 1 FROM users LIMIT 1")->step(); });
}

}  // namespace tw
