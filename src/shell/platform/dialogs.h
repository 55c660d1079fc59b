#pragma once
// Native dialogs, shown and waited for on the UI thread.

#include <string>

namespace tw::shell {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(const std::string& title, const std::string& text) = 0;
  // True exactly when OK was chosen.
  virtual bool ok_cancel(const std::string& title, const std::string& text) = 0;
  // True exactly when Yes was chosen.
  virtual bool yes_no(const std::string& title, const std::string& text) = 0;
};

}  // namespace tw::shell
