/*
 * Builds Mailgun's send request as a multipart form, with basic authentication as user "api" and
 * the key. From, to, subject and both bodies go in as plain fields, and each attachment goes in as
 * a file field.
 */
#include "server/mail/base64.h"
#include "server/mail/mail_api_post.h"
#include "server/mail/mail_api_requests.h"
#include "server/mail/multipart_form.h"

namespace tw {

HttpRequest mailgun_request(const MailApiAccount& account, const MailMessage& message) {
  std::vector<FormField> fields = {{"from", message.from, "", ""},
                                   {"to", message.to, "", ""},
                                   {"subject", message.subject, "", ""},
                                   {"text", message.text, "", ""},
                                   {"html", message.html, "", ""}};
  for (const auto& a : message.attachments) {
    // The filename marks a field as a file, which gives its part a filename parameter and a
    // Content-Type line.
    fields.push_back({"attachment", a.bytes, a.filename, a.content_type});
  }
  MultipartForm form = multipart_form(fields);
  return api_post(api_url(account.base_url, "/v3/" + url_encode(account.domain) + "/messages"),
                  {{"Authorization", "Basic " + base64_encode("api:" + account.api_key)}},
                  form.content_type, std::move(form.body), account.ca_file);
}

}  // namespace tw
