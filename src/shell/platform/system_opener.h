#pragma once
// Hands an address to the desktop's default handler (browser, mail program).

#include <string>

namespace tw::shell {

class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // Does not wait; every failure is ignored.
  virtual void open(const std::string& url) = 0;
};

}  // namespace tw::shell
