/*
 * Sends one message over SMTP with libcurl. Headers come from mail_header_lines and the body from
 * smtp_mime. The route chooses smtps or smtp and whether TLS is required. A debug callback keeps
 * the server's last 4xx or 5xx reply, so a failure can quote it.
 */
#include "server/mail/smtp_transport.h"

#include <arpa/inet.h>

#include <memory>
#include <vector>

#include "server/mail/mail_address.h"
#include "server/mail/mail_headers.h"
#include "server/mail/smtp_mime.h"

namespace tw {
namespace {

constexpr long kConnectTimeoutMs = 15000;
constexpr long kTransferTimeoutMs = 120000;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, SlistDeleter>;

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::string url_host(const std::string& host) {
  // A bare IPv6 literal gets brackets for the URL, so ::1 becomes [::1]; names and IPv4 addresses
  // pass as they are.
  const bool bare_ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return bare_ipv6 ? "[" + host + "]" : host;
}

bool append(StringList& list, const std::string& line) {
  // On failure curl_slist_append returns null, and the list stays owned and unchanged.
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (!head) return false;
  (void)list.release();  // the head stays the same once the list exists
  list.reset(head);
  return true;
}

// The server's last refusal (a 4xx or 5xx reply line), for the error text.
int remember_refusal(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Only incoming reply lines starting with 4 or 5 are kept, each overwriting the previous one;
  // libcurl expects 0 from a debug callback.
  if (type != CURLINFO_HEADER_IN || size == 0 || (data[0] != '4' && data[0] != '5')) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  *static_cast<std::string*>(user) = line;
  return 0;
}

std::string failure_text(CURLcode code, const char* curl_text, const std::string& refusal) {
  // libcurl's error buffer is used when it holds text, else the generic text for the code.
  const std::string reason = curl_text[0] ? curl_text : curl_easy_strerror(code);
  if (!refusal.empty()) return "SMTP server replied: " + refusal + " (" + reason + ")";
  if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING) {
    return "SMTP: the server closed the connection (" + reason + ")";
  }
  return "SMTP: " + reason;
}

}  // namespace

SmtpRoute smtp_route(const SmtpSettings& settings) {
  const std::string authority = url_host(settings.host) + ":" + std::to_string(settings.port);
  if (settings.secure) return {"smtps://" + authority, true};
  return {"smtp://" + authority, !is_loopback(settings.host)};
}

MailResult SmtpTransport::send(const MailMessage& message) {
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  CURL* h = handle.get();
  if (!h) return {false, "SMTP: cannot create a connection handle"};

  // The sender is the message's own from, else the configured from, else the SMTP user;
  // make_mail_transport only builds a transport when one of the last two is set.
  const MailAddress from = parse_mail_address(
      !message.from.empty() ? message.from
                            : (!settings_.from.empty() ? settings_.from : settings_.user));
  const MailAddress to = parse_mail_address(message.to);
  StringList recipients, headers;
  bool listed = append(recipients, "<" + to.email + ">");
  for (const auto& line :
       mail_header_lines({from, to, message.subject, std::chrono::system_clock::now()})) {
    listed = listed && append(headers, line);
  }
  MimeTree mime = smtp_mime(h, message);
  if (!listed || !mime) return {false, "SMTP: out of memory"};

  const SmtpRoute route = smtp_route(settings_);
  const std::string mail_from = "<" + from.email + ">";
  char error_text[CURL_ERROR_SIZE] = {0};
  std::string refusal;
  curl_easy_setopt(h, CURLOPT_URL, route.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_USE_SSL,
                   static_cast<long>(route.tls_required ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
  if (!settings_.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.pass.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  // For SMTP this option supplies the header lines written before the MIME body.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // Only the server's lines are kept: the client's include the AUTH exchange.
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, remember_refusal);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &refusal);
  // libcurl calls the debug callback only when verbose mode is on.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  // The lists, MIME tree, error buffer and refusal string are locals that libcurl uses by pointer,
  // so all of them outlive this call.
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return {false, failure_text(code, error_text, refusal)};
  return {true, ""};
}

}  // namespace tw
