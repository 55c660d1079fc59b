/*
 * Builds both update texts from one shared head: the version line and the notes cut to kNotesShown
 * scalar values. One text then adds the restart question, the other the pointer to the package
 * manager.
 */
#include "shell/update/update_prompt.h"

namespace tw::shell {
namespace {

constexpr size_t kNotesShown = 300;

// The longest prefix of valid UTF-8 `text` holding at most `count` scalar values.
std::string_view first_scalars(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_scalar = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // A byte starts a scalar unless its top bits are 10. With "héllo" and count 2, h and é are
    // counted, and l, the third start, returns "hé".
    if (starts_scalar && seen++ == count) return text.substr(0, i);
  }
  return text;
}

std::string release_lines(std::string_view version, const std::optional<std::string>& notes) {
  std::string message = "发现新版本 v";
  message += version;
  message += "\n\n";
  message += first_scalars(notes.value_or(""), kNotesShown);
  return message;
}

}  // namespace

std::string update_prompt_message(std::string_view version,
                                  const std::optional<std::string>& notes) {
  return release_lines(version, notes) + "\n\n立即更新吗？更新后应用将自动重启。";
}

std::string package_update_message(std::string_view version,
                                   const std::optional<std::string>& notes) {
  return release_lines(version, notes) +
         "\n\n此安装由系统软件包管理，当前用户无法替换它。请通过软件包管理器（如 apt）"
         "更新到新版本。";
}

}  // namespace tw::shell
