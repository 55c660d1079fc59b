#pragma once
// One e-mail as every transport sends it: plain and HTML bodies, files attached.

#include <string>
#include <vector>

namespace tw {

struct MailAttachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct MailMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string text;
  std::string html;
  std::vector<MailAttachment> attachments;
};

}  // namespace tw
