/*
 * Counts open connections in total and per client address under one mutex. admit hands out a
 * move-only Ticket whose destructor gives the place back, so the counts follow the tickets'
 * lifetimes.
 */
#include "server/http/connection_quota.h"

#include <utility>

namespace tw {

ConnectionQuota::ConnectionQuota(size_t total, size_t per_client)
    : total_limit_(total), per_client_limit_(per_client) {}

ConnectionQuota::Ticket::Ticket(ConnectionQuota* quota, std::string client)
    : quota_(quota), client_(std::move(client)) {}

ConnectionQuota::Ticket::Ticket(Ticket&& other) noexcept
    : quota_(std::exchange(other.quota_, nullptr)), client_(std::move(other.client_)) {}

ConnectionQuota::Ticket& ConnectionQuota::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // The place held by the assigned-to ticket is given back before it takes over the other's.
    if (quota_) quota_->release(client_);
    quota_ = std::exchange(other.quota_, nullptr);
    client_ = std::move(other.client_);
  }
  return *this;
}

ConnectionQuota::Ticket::~Ticket() {
  if (quota_) quota_->release(client_);
}

std::optional<ConnectionQuota::Ticket> ConnectionQuota::admit(const std::string& client) {
  std::lock_guard lock(mutex_);
  // operator[] inserts a zero count for a new client; the refusal branch erases it again, so
  // refused clients leave no entry.
  size_t& mine = open_by_client_[client];
  // E.g. with a per-client limit of 256, a client holding 256 is refused while others still get
  // in, until open_ reaches the total limit.
  if (open_ >= total_limit_ || mine >= per_client_limit_) {
    if (mine == 0) open_by_client_.erase(client);
    return std::nullopt;
  }
  ++mine;
  ++open_;
  return Ticket(this, client);
}

void ConnectionQuota::release(const std::string& client) {
  std::lock_guard lock(mutex_);
  --open_;
  // Erasing at zero keeps the map to clients that still hold connections.
  if (--open_by_client_[client] == 0) open_by_client_.erase(client);
}

}  // namespace tw
