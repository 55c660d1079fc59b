#include "server/http/request_lane.h"

#include <array>
#include <string_view>

namespace tw {
namespace {

// Endpoints, with everything below them, that answer from local data only.
constexpr std::array<std::string_view, 6> kLocalEndpoints = {
    "/api/pricing", "/api/custom-models",   "/api/changelog",
    "/api/update",  "/api/report-settings", "/api/service"};

bool is_at_or_below(std::string_view path, std::string_view endpoint) {
  return path.starts_with(endpoint) &&
         (path.size() == endpoint.size() || path[endpoint.size()] == '/');
}

}  // namespace

RequestLane lane_of(const RequestHead& head) {
  const std::string_view target = head.target;
  const std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with("/api/")) return RequestLane::Local;
  for (const auto endpoint : kLocalEndpoints) {
    if (is_at_or_below(path, endpoint)) return RequestLane::Local;
  }
  // Stored reports are read locally; generating one reads n8n.
  if (head.method == "GET" && is_at_or_below(path, "/api/reports")) return RequestLane::Local;
  return RequestLane::Outbound;
}

}  // namespace tw
