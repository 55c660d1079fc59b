/*
 * Turns the JSON text a page posts into a ProxyRequest, or into a BridgeRefusal whose message says
 * why. Each field is checked before it is used, so a refusal never carries a half-built request.
 */
#include "shell/proxy/bridge_message.h"

#include <nlohmann/json.hpp>

namespace tw::shell {
namespace {

using nlohmann::json;

BridgeRefusal bad_argument(const std::string& detail) {
  return BridgeRefusal{"invalid args for command api_proxy: " + detail};
}

}  // namespace

std::variant<ProxyRequest, BridgeRefusal> parse_bridge_message(std::string_view text) {
  // With exceptions off, malformed text parses to a discarded value rather than throwing; that is
  // not an object, so it is refused just below.
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return BridgeRefusal{"invalid message: expected an object"};
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return BridgeRefusal{"missing command"};
  // dump() writes the name as JSON, so a command ping is reported with its quotes: command "ping"
  // not found.
  if (*cmd != "api_proxy") return BridgeRefusal{"command " + cmd->dump() + " not found"};

  ProxyRequest request;
  // Both keys are checked before either is read, so the operator[] reads below can neither insert
  // a null nor throw on a wrong type.
  for (const char* key : {"method", "path"}) {
    auto field = message.find(key);
    if (field == message.end()) return bad_argument(std::string("missing key ") + key);
    if (!field->is_string()) return bad_argument(std::string(key) + " must be a string");
  }
  request.method = message["method"].get<std::string>();
  request.path = message["path"].get<std::string>();

  // An absent body and a null one both leave request.body empty, meaning no body at all; an empty
  // string is still a body.
  if (auto body = message.find("body"); body != message.end() && !body->is_null()) {
    if (!body->is_string()) return bad_argument("body must be a string or null");
    request.body = body->get<std::string>();
  }
  if (auto headers = message.find("headers"); headers != message.end() && !headers->is_null()) {
    if (!headers->is_object()) return bad_argument("headers must be an object or null");
    // nlohmann::json keeps object keys sorted, so headers arrive in name order and each exact name
    // at most once.
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return bad_argument("header " + name + " must be a string");
      request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return request;
}

}  // namespace tw::shell
