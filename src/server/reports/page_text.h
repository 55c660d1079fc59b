#pragma once
// A report's JSON values written as the page writes them, so that files made
// here have the same bytes as the page's exports: JavaScript's String() of the
// value, and nothing for null or a missing field.

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

std::string page_text(const nlohmann::ordered_json& value);

// JavaScript's Number.prototype.toString(): 5, 0.1, 1e-7, 1e+21.
std::string js_number_text(double value);

// `object[key]`, or null when `object` is not an object or lacks the key.
const nlohmann::ordered_json& field_of(const nlohmann::ordered_json& object, const char* key);
// `object[key]` when it is a list, else an empty one.
const nlohmann::ordered_json& list_of(const nlohmann::ordered_json& object, const char* key);

}  // namespace tw
