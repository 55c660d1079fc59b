/*
 * Builds libcurl's MIME tree for an SMTP message. Both bodies go into a multipart/alternative
 * tree, which becomes the first part of a multipart/mixed tree, followed by one Base64 part per
 * attachment. A PartBuilder records whether any libcurl call failed, and any failure gives
 * nullptr.
 */
#include "server/mail/smtp_mime.h"

namespace tw {
namespace {

struct PartBuilder {
  bool ok = true;

  // Keeps the first failure: later calls still run but can never set ok back to true.
  void check(CURLcode code) { ok = ok && code == CURLE_OK; }

  void add_text(curl_mime* mime, const std::string& text, const char* type) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part) {
      ok = false;
      return;
    }
    check(curl_mime_data(part, text.data(), text.size()));
    check(curl_mime_type(part, type));
    check(curl_mime_encoder(part, "quoted-printable"));
  }

  void add_attachment(curl_mime* mime, const MailAttachment& attachment) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part) {
      ok = false;
      return;
    }
    check(curl_mime_data(part, attachment.bytes.data(), attachment.bytes.size()));
    check(curl_mime_type(part, attachment.content_type.c_str()));
    check(curl_mime_filename(part, attachment.filename.c_str()));
    check(curl_mime_encoder(part, "base64"));
  }
};

}  // namespace

MimeTree smtp_mime(CURL* handle, const MailMessage& message) {
  MimeTree mixed(curl_mime_init(handle));
  MimeTree alternative(curl_mime_init(handle));
  if (!mixed || !alternative) return nullptr;
  PartBuilder builder;
  // Plain text goes before HTML because mail readers show the last alternative they can display.
  builder.add_text(alternative.get(), message.text, "text/plain; charset=UTF-8");
  builder.add_text(alternative.get(), message.html, "text/html; charset=UTF-8");
  curl_mimepart* bodies = curl_mime_addpart(mixed.get());
  if (!bodies || !builder.ok) return nullptr;
  // On success the part owns the alternatives.
  builder.check(curl_mime_subparts(bodies, alternative.get()));
  if (!builder.ok) return nullptr;
  (void)alternative.release();
  builder.check(curl_mime_type(bodies, "multipart/alternative"));
  for (const auto& attachment : message.attachments)
    builder.add_attachment(mixed.get(), attachment);
  return builder.ok ? std::move(mixed) : nullptr;
}

}  // namespace tw
