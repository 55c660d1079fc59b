/*
 * Builds a multipart/form-data body. A random boundary is chosen that no field value contains,
 * then each field is written as its own part with its name and, for files, a filename and content
 * type. A closing boundary ends the body.
 */
#include "server/mail/multipart_form.h"

#include <sodium.h>

#include <array>

#include "server/mail/mail_address.h"

namespace tw {
namespace {

// Quotes, CR and LF percent-encoded inside a quoted parameter, as browsers do.
std::string quoted_parameter(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      // For example, a"b.pdf is written as "a%22b.pdf".
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out + '"';
}

// A random boundary that none of the values contains.
std::string boundary_for(const std::vector<FormField>& fields) {
  // 18 random bytes give 36 hex characters after the prefix; if any value happens to contain the
  // boundary, the loop draws again.
  while (true) {
    std::array<unsigned char, 18> random{};
    randombytes_buf(random.data(), random.size());
    std::array<char, random.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    const std::string boundary = "tokenwarden-" + std::string(hex.data());
    bool unused = true;
    for (const auto& field : fields)
      unused = unused && field.value.find(boundary) == std::string::npos;
    if (unused) return boundary;
  }
}

}  // namespace

MultipartForm multipart_form(const std::vector<FormField>& fields) {
  const std::string boundary = boundary_for(fields);
  std::string body;
  for (const auto& field : fields) {
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=" + quoted_parameter(field.name);
    if (!field.filename.empty()) {
      body += "; filename=" + quoted_parameter(field.filename) +
              "\r\nContent-Type: " + single_line(field.content_type);
    }
    // Values are written raw, which is why the boundary must not occur in any of them.
    body += "\r\n\r\n" + field.value + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

}  // namespace tw
