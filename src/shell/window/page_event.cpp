#include "shell/window/page_event.h"

namespace tw::shell {
namespace {

// JSON is a JavaScript expression; every character outside ASCII is escaped,
// so no line separator or stray byte can end the literal early.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string page_event_script(const std::string& name, const nlohmann::json& detail) {
  return "window.dispatchEvent(new CustomEvent(" + literal(name) + ", {detail: " + literal(detail) +
         "}));";
}

}  // namespace tw::shell
