#pragma once
// The shell's way to tell its page something: a script that dispatches a
// CustomEvent on the page's window.

#include <nlohmann/json.hpp>
#include <string>

namespace tw::shell {

// `name` is one of the shell's own event names; `detail` may hold any text,
// invalid UTF-8 included (it is replaced).
std::string page_event_script(const std::string& name, const nlohmann::json& detail);

}  // namespace tw::shell
