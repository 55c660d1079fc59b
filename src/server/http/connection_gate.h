#pragma once
// Where connections wait for their next request. One thread reads every waiting
// connection without blocking until a whole request, head and body, has arrived
// and passed the request limits, then hands it on: a silent, slow or hostile
// client holds a place here, never a worker. Between two requests of a kept-alive
// connection the connection waits here again.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "server/http/connection_quota.h"
#include "server/http/request_limits.h"

namespace tw {

struct GateLimits {
  RequestLimits request;
  size_t max_connections = 1024;
  size_t max_connections_per_client = 256;
  // Received bytes of all waiting requests together; past it, started requests
  // wait until workers have taken some.
  size_t max_buffered_bytes = 256 * 1024 * 1024;
  std::chrono::milliseconds idle_timeout{5000};      // for the next request to begin
  std::chrono::milliseconds stall_timeout{5000};     // between two reads of a begun request
  std::chrono::milliseconds request_timeout{60000};  // for one whole request
};

struct Connection {
  UniqueFd socket;
  ConnectionQuota::Ticket ticket;
  std::string received;  // read but not yet answered
  size_t answered = 0;   // requests answered on this connection
};

struct ReadyRequest {
  Connection connection;  // its `received` begins with the request
  size_t size = 0;        // bytes of the request
  RequestHead head;
};

class ConnectionGate {
 public:
  using Dispatch = std::function<void(ReadyRequest)>;

  ConnectionGate(GateLimits limits, Dispatch dispatch);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // A newly accepted connection; refused with a 503 past the connection limits.
  void accept(UniqueFd socket);
  // A connection whose request was answered, waiting for its next one.
  void resume(Connection connection);
  // Closes every waiting connection, and any that arrive later; returns once
  // the gate's thread has ended. Not to be called from a dispatch.
  void stop();

 private:
  struct Waiting;
  struct Draining;

  void run();
  void wake() const;
  // Hands on a whole request or refuses a bad one; false when `waiting` is done here.
  bool examine(Waiting& waiting, std::vector<Draining>& draining);
  void refuse(UniqueFd socket, const Refusal& refusal, std::vector<Draining>& draining) const;

  const GateLimits limits_;
  const Dispatch dispatch_;
  ConnectionQuota quota_;  // locks itself
  UniqueFd wake_fd_;
  // mutex_ guards stopping_, arrivals_ and over_quota_, what other threads hand
  // to the gate's thread; the waiting connections live on that thread alone.
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Connection> arrivals_;
  std::vector<UniqueFd> over_quota_;
  std::once_flag joined_;
  std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace tw
