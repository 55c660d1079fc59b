/*
 * Builds HTTPS requests for update traffic, and uses one to fetch and parse the release manifest.
 * The manifest fetch adds a timeout, a JSON Accept header and a reply size cap to the shared
 * request. It then turns an oversized reply, a transport failure or a non-200 status into
 * std::runtime_error before the body is parsed.
 */
#include "common/update/release_check.h"

#include <stdexcept>

namespace tw {
namespace {

constexpr std::chrono::seconds kManifestTimeout{30};
// A manifest is a few hundred bytes of JSON plus release notes.
constexpr size_t kMaxManifestBytes = 1 << 20;

}  // namespace

HttpRequest update_request(const UpdateSettings& settings, std::string url,
                           std::function<bool()> keep_going) {
  HttpRequest request;
  request.url = std::move(url);
  request.https_only = true;
  request.follow_redirects = true;
  request.ca_file = settings.ca_file;
  // Both progress counts are ignored; the lambda only forwards the caller's answer. `keep_going`
  // is moved into the lambda, so it lives as long as the request does.
  request.progress = [keep_going = std::move(keep_going)](std::uint64_t, std::uint64_t) {
    return keep_going();
  };
  return request;
}

ReleaseManifest fetch_release_manifest(HttpClient& http, const UpdateSettings& settings,
                                       std::function<bool()> keep_going) {
  if (settings.endpoint.empty()) throw std::runtime_error("no update endpoint is configured");
  HttpRequest request = update_request(settings, settings.endpoint, std::move(keep_going));
  request.timeout = kManifestTimeout;
  request.headers = {{"Accept", "application/json"}};
  request.max_reply_bytes = kMaxManifestBytes;
  HttpResponse response = http.send(request);
  // Checked before transport_ok, so a capped reply is reported by its size; 1 << 20 bytes prints
  // as "1024 KiB".
  if (response.too_large) {
    throw std::runtime_error(settings.endpoint + " served a manifest larger than " +
                             std::to_string(kMaxManifestBytes >> 10) + " KiB");
  }
  if (!response.transport_ok()) throw std::runtime_error(response.error);
  if (response.status != 200) {
    throw std::runtime_error(settings.endpoint + " answered with status " +
                             std::to_string(response.status));
  }
  return parse_release_manifest(response.body);
}

}  // namespace tw
