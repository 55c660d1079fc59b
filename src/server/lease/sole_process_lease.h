#pragma once
// The lease of a service that is alone on its database (an SQLite file is
// never shared): it always holds it.

#include "server/lease/background_lease.h"

namespace tw {

class SoleProcessLease : public BackgroundLease {
 public:
  bool hold() override { return true; }
  bool held() const override { return true; }
};

}  // namespace tw
