#pragma once
// An API failure as the page sees it: a status and a JSON body {error, message}.

#include <stdexcept>
#include <string>

namespace tw {

struct ApiError : std::runtime_error {
  int status;
  std::string error;  // short machine-readable kind, e.g. "bad_request"

  ApiError(int status_code, std::string kind, const std::string& message)
      : std::runtime_error(message), status(status_code), error(std::move(kind)) {}
};

inline ApiError bad_request(const std::string& message) {
  return ApiError(400, "bad_request", message);
}

}  // namespace tw
