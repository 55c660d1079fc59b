#pragma once
// Opens addresses with xdg-open, the desktop's default handler.

#include "shell/platform/system_opener.h"

namespace tw::shell {

class XdgOpener : public SystemOpener {
 public:
  void open(const std::string& url) override;
};

}  // namespace tw::shell
