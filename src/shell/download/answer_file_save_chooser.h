#pragma once
// The save question answered from a file instead of a person, for a window
// driven by automation (WebDriver cannot reach a native dialog). Each question
// reads the file afresh: its first line is the path to save to; an empty or
// missing file cancels. Each question asked is added to "<file>.asked" as
// "<suggested name>\t<folder>".

#include <filesystem>

#include "shell/platform/save_chooser.h"

namespace tw::shell {

// Names the answer file; honoured only together with automation.
inline constexpr const char* kSaveAnswerEnv = "TOKENWARDEN_SAVE_ANSWER";

class AnswerFileSaveChooser : public SaveChooser {
 public:
  explicit AnswerFileSaveChooser(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::filesystem::path> choose(const SaveRequest& request) override;

 private:
  std::filesystem::path file_;
};

}  // namespace tw::shell
