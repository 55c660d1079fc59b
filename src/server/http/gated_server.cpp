#include "server/http/gated_server.h"

#include <sys/socket.h>

#include <utility>

#include "server/http/request_stream.h"

namespace tw {
namespace {

// httplib's accept loop runs each job of its queue; ours hands the connection to
// the gate at once, so accepting never waits on a worker.
class AcceptQueue : public httplib::TaskQueue {
 public:
  explicit AcceptQueue(ConnectionGate& gate) : gate_(gate) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  // The server is stopping: waiting connections are closed.
  void shutdown() override { gate_.stop(); }

 private:
  ConnectionGate& gate_;
};

// The headers as sent: httplib has URL-decoded their values.
void keep_headers_as_sent(httplib::Request& req, const RequestHead& head) {
  httplib::Headers as_sent;
  for (const auto& [name, value] : head.headers) as_sent.emplace(name, value);
  // The gate has answered an Expect: 100-continue already.
  as_sent.erase("Expect");
  for (const char* own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    as_sent.emplace(own, req.get_header_value(own));
  }
  req.headers = std::move(as_sent);
}

}  // namespace

class GatedServer::WorkerPool {
 public:
  explicit WorkerPool(size_t threads) : pool_(threads) {}
  ~WorkerPool() { pool_.shutdown(); }
  void run(std::function<void()> job) { pool_.enqueue(std::move(job)); }

 private:
  httplib::ThreadPool pool_;
};

GatedServer::GatedServer(ServingLimits limits)
    : limits_(limits),
      gate_(limits.gate, [this](ReadyRequest request) { dispatch(std::move(request)); }),
      local_(std::make_unique<WorkerPool>(limits.local_workers)),
      outbound_(std::make_unique<WorkerPool>(limits.outbound_workers)) {
  // What httplib announces in its Keep-Alive reply header.
  set_keep_alive_max_count(limits.max_requests_per_connection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.gate.idle_timeout).count());
  // httplib takes ownership of the queue it gets here.
  new_task_queue = [this] { return new AcceptQueue(gate_); };
}

GatedServer::~GatedServer() {
  gate_.stop();
  // Workers finish their requests before the gate they hand connections back to goes.
  local_.reset();
  outbound_.reset();
}

void GatedServer::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_.accept(UniqueFd(sock));
  return true;
}

void GatedServer::dispatch(ReadyRequest request) {
  WorkerPool& pool = lane_of(request.head) == RequestLane::Local ? *local_ : *outbound_;
  // ThreadPool jobs must be copyable; the request owns its socket.
  auto shared = std::make_shared<ReadyRequest>(std::move(request));
  pool.run([this, shared] { answer(std::move(*shared)); });
}

void GatedServer::answer(ReadyRequest request) {
  Connection& connection = request.connection;
  RequestStream stream(connection.socket.get(),
                       std::string_view(connection.received).substr(0, request.size),
                       limits_.write_timeout);
  const bool last = ++connection.answered >= limits_.max_requests_per_connection;
  bool closed_by_client = false;
  const bool answered = process_request(
      stream, last, closed_by_client,
      [&request](httplib::Request& req) { keep_headers_as_sent(req, request.head); });
  if (!answered || last || closed_by_client) return;
  connection.received.erase(0, request.size);
  gate_.resume(std::move(connection));
}

}  // namespace tw
