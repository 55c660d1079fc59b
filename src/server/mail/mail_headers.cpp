/*
 * Writes the header lines of an SMTP message. Printable ASCII passes unchanged, and other text
 * becomes RFC 2047 Base64 encoded words cut on UTF-8 character boundaries. Each message gets a
 * random Message-ID in the sender's domain.
 */
#include "server/mail/mail_headers.h"

#include <date/date.h>
#include <sodium.h>

#include <algorithm>
#include <array>

#include "server/mail/base64.h"

namespace tw {
namespace {

// Keeps each encoded word within the 75 characters RFC 2047 allows.
constexpr size_t kBytesPerWord = 45;

bool is_plain_ascii(std::string_view text) {
  // Tab, DEL and every byte from 0x80 up fail this test, so any UTF-8 text gets encoded.
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string message_id(const std::string& email) {
  // 16 random bytes give 32 hex characters; an address without '@' falls back to a fixed local
  // domain.
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, random.size() * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  const auto at = email.rfind('@');
  const std::string domain = at == std::string::npos ? "tokenwarden.local" : email.substr(at + 1);
  return "<" + std::string(hex.data()) + "@" + domain + ">";
}

}  // namespace

std::string encode_header_text(std::string_view text) {
  const std::string line = single_line(text);
  if (is_plain_ascii(line)) return line;
  std::string out;
  size_t start = 0;
  while (start < line.size()) {
    // 45 bytes become 60 Base64 characters, or 72 with "=?UTF-8?B?" and "?=" around them. The end
    // then steps back over UTF-8 continuation bytes, so no character is split between two words.
    size_t end = std::min(start + kBytesPerWord, line.size());
    while (end < line.size() && end > start && is_continuation_byte(line[end])) --end;
    out += (out.empty() ? "" : " ") + std::string("=?UTF-8?B?") +
           base64_encode(std::string_view(line).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string address_header(const MailAddress& address) {
  if (address.name.empty()) return address.email;
  const std::string name = single_line(address.name);
  // An encoded word may not stand inside quotes, so a non-ASCII name is encoded bare.
  return (is_plain_ascii(name) ? quoted(name) : encode_header_text(name)) + " <" + address.email +
         ">";
}

std::vector<std::string> mail_header_lines(const MailHeaderFields& fields) {
  // Only whole seconds are kept, printed with +0000 because system_clock counts UTC.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(fields.date);
  return {"From: " + address_header(fields.from), "To: " + address_header(fields.to),
          "Subject: " + encode_header_text(fields.subject),
          "Date: " + date::format("%a, %d %b %Y %H:%M:%S +0000", seconds),
          "Message-ID: " + message_id(fields.from.email)};
}

}  // namespace tw
