/*
 * Answers save questions from a file for automated runs, and appends each question to a sibling
 * ".asked" file.
 */
#include "shell/download/answer_file_save_chooser.h"

#include <fstream>
#include <string>

namespace tw::shell {

std::optional<std::filesystem::path> AnswerFileSaveChooser::choose(const SaveRequest& request) {
  // The question is appended before the answer is read, so it is recorded even when the answer
  // cancels.
  std::ofstream(file_.string() + ".asked", std::ios::app)
      << request.suggested_name << '\t' << request.folder.string() << '\n';
  std::ifstream in(file_);
  std::string answer;
  // Only the first line counts; an unreadable file or an empty first line cancels.
  if (!std::getline(in, answer) || answer.empty()) return std::nullopt;
  return std::filesystem::path(answer);
}

}  // namespace tw::shell
