#include "server/storage/postgres/pg_url.h"

#include <libpq-fe.h>

#include <memory>

#include "server/errors/domain_error.h"

namespace tw::pg {
namespace {

constexpr std::string_view kMask = "****";

// The password as written in the URL's user part, before any decoding.
std::string written_password(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  const std::string_view rest = url.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return "";
  const std::string_view user_part = authority.substr(0, at);
  const size_t colon = user_part.find(':');
  return colon == std::string_view::npos ? "" : std::string(user_part.substr(colon + 1));
}

void mask_all(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
}

struct OptionsFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
struct MessageFree {
  void operator()(char* message) const { PQfreemem(message); }
};

}  // namespace

DatabaseUrl::DatabaseUrl(std::string url)
    : url_(std::move(url)), password_written_(written_password(url_)) {
  if (!url_.starts_with("postgresql://") && !url_.starts_with("postgres://")) {
    throw invalid_input("the database URL must start with postgresql://");
  }
  char* raw_error = nullptr;
  std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(url_.c_str(), &raw_error));
  std::unique_ptr<char, MessageFree> error(raw_error);
  if (!options) {
    const std::string reason = error ? error.get() : "out of memory";
    throw invalid_input("the database URL cannot be read: " + redacted(reason));
  }
  std::string user, host, port, db;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    const std::string_view keyword = o->keyword;
    const std::string value = o->val ? o->val : "";
    if (keyword == "password") password_ = value;
    if (keyword == "user") user = value;
    if (keyword == "host") host = value;
    if (keyword == "port") port = value;
    if (keyword == "dbname") db = value;
  }
  description_ = redacted((user.empty() ? "" : user + "@") + (host.empty() ? "localhost" : host) +
                          (port.empty() ? "" : ":" + port) + "/" + db);
}

std::string DatabaseUrl::redacted(std::string_view message) const {
  std::string text(message);
  // The longer first, so that a decoded password inside the written one
  // leaves nothing of it behind.
  const bool written_longer = password_written_.size() >= password_.size();
  mask_all(text, written_longer ? password_written_ : password_);
  mask_all(text, written_longer ? password_ : password_written_);
  return text;
}

}  // namespace tw::pg
