#pragma once
// A message as libcurl's MIME tree for SMTP: multipart/mixed holding the text and
// HTML bodies as alternatives, then each attachment in Base64.

#include <curl/curl.h>

#include <memory>

#include "server/mail/mail_message.h"

namespace tw {

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimeTree = std::unique_ptr<curl_mime, MimeDeleter>;

// Nullptr when libcurl runs out of memory. The tree belongs to `handle`'s transfer.
MimeTree smtp_mime(CURL* handle, const MailMessage& message);

}  // namespace tw
