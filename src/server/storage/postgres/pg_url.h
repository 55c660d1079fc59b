#pragma once
// A PostgreSQL connection URL (postgresql://user:password@host:port/db), and
// how to speak of it without its password: libpq's own messages may quote
// the URL's parts, so every text about a connection goes through redacted().

#include <string>
#include <string_view>

namespace tw::pg {

class DatabaseUrl {
 public:
  // Throws an invalid-input DomainError, without the password, when `url` is
  // not a postgresql:// (or postgres://) URL that libpq can read.
  explicit DatabaseUrl(std::string url);

  const std::string& text() const { return url_; }
  // "user@host:port/db", for messages.
  const std::string& description() const { return description_; }
  // `message` with the password, as written and as decoded, masked.
  std::string redacted(std::string_view message) const;

 private:
  std::string url_;
  std::string password_written_, password_;
  std::string description_;
};

}  // namespace tw::pg
