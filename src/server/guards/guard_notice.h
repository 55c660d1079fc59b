#pragma once
// What a trip tells: one line for mail and chat tools, and the JSON posted to
// the guard settings' webhook ({"text", "trip"}, which Slack, Mattermost and
// ntfy-style receivers show).

#include <nlohmann/json.hpp>
#include <string>

#include "common/http_client.h"

namespace tw {

// `lang` "en" or "zh", as the report settings were saved.
std::string trip_line(const nlohmann::ordered_json& trip, const std::string& lang);

// Posts {"text": line, "trip": trip}; empty when the receiver took it, else
// what went wrong. The address is the user's: http(s) only, no redirects.
std::string post_trip(HttpClient& http, const std::string& webhook_url, const std::string& line,
                      const nlohmann::ordered_json& trip);

}  // namespace tw
