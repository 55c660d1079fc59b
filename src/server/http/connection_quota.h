#pragma once
// How many connections the service holds open, in all and per client address,
// so that one client cannot take every place.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tw {

class ConnectionQuota {
 public:
  ConnectionQuota(size_t total, size_t per_client);
  ConnectionQuota(const ConnectionQuota&) = delete;
  ConnectionQuota& operator=(const ConnectionQuota&) = delete;

  // One open connection; gives its place back when destroyed. The quota must
  // outlive its tickets.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();

   private:
    friend class ConnectionQuota;
    Ticket(ConnectionQuota* quota, std::string client);
    ConnectionQuota* quota_;  // not owned; null once moved from
    std::string client_;
  };

  // nullopt when the service or this client already holds its limit.
  std::optional<Ticket> admit(const std::string& client);

 private:
  void release(const std::string& client);

  const size_t total_limit_;
  const size_t per_client_limit_;
  std::mutex mutex_;
  size_t open_ = 0;
  std::map<std::string, size_t> open_by_client_;
};

}  // namespace tw
