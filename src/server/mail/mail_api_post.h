#pragma once
// The POST every mail API call is, and the pieces the JSON APIs share.

#include <nlohmann/json.hpp>
#include <string>

#include "common/http_client.h"
#include "server/mail/mail_address.h"

namespace tw {

// Mail APIs and webhooks answer with an id or an error message; anything longer
// is no answer of theirs (a compressed reply can expand a thousandfold).
inline constexpr size_t kMaxMailApiReplyBytes = 64u << 10;

// A POST over HTTPS only, with the time and reply size limits every mail API call gets.
HttpRequest api_post(std::string url, HeaderList headers, const std::string& content_type,
                     std::string body, const std::string& ca_file);

// api_post with a JSON body.
HttpRequest json_post(std::string url, HeaderList headers, const nlohmann::ordered_json& body,
                      const std::string& ca_file);

// {"email", "name"}, the name left out when there is none.
nlohmann::ordered_json address_json(const MailAddress& address);

// The base URL without a trailing slash, followed by `path`.
std::string api_url(const std::string& base_url, const std::string& path);

}  // namespace tw
