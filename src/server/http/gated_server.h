#pragma once
// httplib's server with its connection handling replaced: accepted connections
// wait in the gate until a whole request has arrived; workers then only answer.
// Local answers and calls that wait on n8n have workers of their own.

#include <httplib.h>

#include <memory>
#include <string_view>

#include "server/http/connection_gate.h"
#include "server/http/listening_server.h"
#include "server/http/request_lane.h"

// process_and_close_socket and the members used here are httplib internals:
// another version may change them without a word.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "GatedServer is written against cpp-httplib 0.11.4");

namespace tw {

struct ServingLimits {
  GateLimits gate;
  size_t local_workers = 8;
  size_t outbound_workers = 48;
  size_t max_requests_per_connection = 1000;
  std::chrono::milliseconds write_timeout{5000};  // for each write of a reply
};

class GatedServer : public ListeningServer {
 public:
  explicit GatedServer(ServingLimits limits);
  ~GatedServer() override;

  // httplib listens with a backlog of 5: a burst of new clients would wait out SYN
  // retries, a second each. Call after binding.
  void widen_backlog();

 private:
  class WorkerPool;

  // Called by httplib's accept loop for each new connection.
  bool process_and_close_socket(socket_t sock) override;
  void dispatch(ReadyRequest request);
  void answer(ReadyRequest request);

  const ServingLimits limits_;
  ConnectionGate gate_;
  std::unique_ptr<WorkerPool> local_;
  std::unique_ptr<WorkerPool> outbound_;
};

}  // namespace tw
