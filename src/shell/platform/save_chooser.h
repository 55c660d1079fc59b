#pragma once
// The native "save as" question for a file the page hands over.

#include <filesystem>
#include <optional>
#include <string>

namespace tw::shell {

struct SaveRequest {
  std::string suggested_name;
  std::filesystem::path folder;  // where the chooser opens
};

class SaveChooser {
 public:
  virtual ~SaveChooser() = default;
  // Modal, on the UI thread. The chosen path, the user having agreed to replace
  // a file already there; nothing when cancelled.
  virtual std::optional<std::filesystem::path> choose(const SaveRequest& request) = 0;
};

}  // namespace tw::shell
