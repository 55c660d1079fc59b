#pragma once
// A multipart/form-data body (RFC 7578), for the mail API that takes files as
// form fields.

#include <string>
#include <vector>

namespace tw {

struct FormField {
  std::string name;
  std::string value;
  std::string filename;      // set for a file
  std::string content_type;  // of a file
};

struct MultipartForm {
  std::string content_type;  // with its boundary
  std::string body;
};

MultipartForm multipart_form(const std::vector<FormField>& fields);

}  // namespace tw
