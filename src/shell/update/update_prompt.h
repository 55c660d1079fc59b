#pragma once
// The question shown when a newer release is found.

#include <optional>
#include <string>
#include <string_view>

namespace tw::shell {

inline constexpr const char* kUpdatePromptTitle = "Tokenwarden 更新";

// The version line, the notes cut to their first 300 characters (Unicode scalar
// values, no ellipsis; absent notes count as empty) and the question.
std::string update_prompt_message(std::string_view version,
                                  const std::optional<std::string>& notes);

// The same version line and notes for an installation the user cannot
// replace, pointing to the package manager instead of asking.
std::string package_update_message(std::string_view version,
                                   const std::optional<std::string>& notes);

}  // namespace tw::shell
