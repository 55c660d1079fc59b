#pragma once
// Several services may share one database; the background work (the
// collector's rounds with the budget check and the guards after them, and the
// report schedule) runs in the one that holds this lease, so that n8n is read
// and every alert is decided once, not once per service.

namespace tw {

class BackgroundLease {
 public:
  virtual ~BackgroundLease() = default;

  // Takes the lease or keeps it; false while another service holds it or the
  // database cannot tell. Called before each round and tick; never throws.
  virtual bool hold() = 0;
  // What the last hold() answered.
  virtual bool held() const = 0;
};

}  // namespace tw
