/*
 * Runs one poll loop over connections waiting for a request. Other threads hand in sockets through
 * accept and resume under the mutex, and the eventfd wakes the loop. Each turn the loop takes
 * those hand-ins, refuses over-quota sockets with a 503 and reads what each readable socket has.
 * Then examine either dispatches a whole request, refuses a bad one into the draining list, or
 * keeps the connection waiting. Connections past their deadline are dropped without a reply, and
 * refused ones are read and discarded until a time or byte limit.
 */
#include "server/http/connection_gate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

#include "server/http/request_log.h"
#include "server/http/socket_endpoint.h"

namespace tw {
namespace {

using Clock = std::chrono::steady_clock;

// A refused client may still be sending its body; reading a little of it before
// closing lets the refusal arrive instead of a connection reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// Draining stops at whichever comes first: this many discarded bytes or kDrainTime.
constexpr size_t kDrainBytes = 1024 * 1024;
// Bytes read from one connection before the others get their turn.
constexpr size_t kReadPerTurn = 1024 * 1024;

// The extra millisecond keeps poll from waking just before the deadline and turning once more for
// nothing. A deadline already passed gives 0, so poll returns at once.
int milliseconds_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1);
}

// Appends what the socket has; false once the peer closed or failed.
bool read_available(int socket, std::string& into) {
  char buffer[64 * 1024];
  // Reads 64 KiB at a time, at most 1 MiB (16 full reads) per turn, so one fast sender cannot hold
  // the loop while others wait.
  for (size_t taken = 0; taken < kReadPerTurn;) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      taken += static_cast<size_t>(n);
    } else {
      // EAGAIN means nothing more for now, and the connection stays. A zero from recv (the peer
      // closed) or any other error gives false, and the caller drops the connection, closing its
      // socket.
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
  }
  return true;
}

// Best effort: a partial or failed send is ignored, and MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE.
void send_now(int socket, std::string_view bytes) {
  (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct ConnectionGate::Waiting {
  Connection connection;
  Clock::time_point since;      // began waiting for this request
  Clock::time_point last_read;  // last bytes of it
  bool continued = false;       // "100 Continue" sent

  // Before any byte arrives, the idle timeout counts from `since`. Afterwards the earlier of the
  // stall and whole-request limits applies. E.g. since=0 s and last_read=58 s give min(63 s, 60 s)
  // = 60 s.
  Clock::time_point deadline(const GateLimits& limits) const {
    if (connection.received.empty()) return since + limits.idle_timeout;
    return std::min(last_read + limits.stall_timeout, since + limits.request_timeout);
  }
};

struct ConnectionGate::Draining {
  UniqueFd socket;
  Clock::time_point until;
  size_t discarded = 0;
};

// thread_ is the last member, so the loop starts only once the limits, quota and wake fd exist.
ConnectionGate::ConnectionGate(GateLimits limits, Dispatch dispatch)
    : limits_(limits),
      dispatch_(std::move(dispatch)),
      quota_(limits.max_connections, limits.max_connections_per_client),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { run(); }) {}

ConnectionGate::~ConnectionGate() { stop(); }

void ConnectionGate::accept(UniqueFd socket) {
  // Admission happens outside the gate's mutex. The ticket travels with the Connection and gives
  // its place back when that is destroyed, including when a stopping gate drops it just below.
  auto ticket = quota_.admit(peer_endpoint(socket.get()).ip);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (ticket) {
      arrivals_.push_back(Connection{std::move(socket), std::move(*ticket), {}, 0});
    } else {
      over_quota_.push_back(std::move(socket));
    }
  }
  wake();
}

void ConnectionGate::resume(Connection connection) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    arrivals_.push_back(std::move(connection));
  }
  wake();
}

void ConnectionGate::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  // Once stop() returns, nothing more is dispatched: the workers it hands
  // requests to may go. Callers on other threads wait for the same end.
  std::call_once(joined_, [this] { thread_.join(); });
}

void ConnectionGate::wake() const {
  // The eventfd adds to a counter, so several wakes before the loop reads collapse into one read.
  const uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

void ConnectionGate::refuse(UniqueFd socket, const Refusal& refusal,
                            std::vector<Draining>& draining) const {
  std::fputs(request_log_line("-", "-", refusal.status).c_str(), stderr);
  send_now(socket.get(), refusal_reply(refusal));
  ::shutdown(socket.get(), SHUT_WR);
  // Once max_connections sockets are draining, a further refused socket is closed at once instead.
  if (draining.size() < limits_.max_connections) {
    draining.push_back({std::move(socket), Clock::now() + kDrainTime});
  }
}

bool ConnectionGate::examine(Waiting& waiting, std::vector<Draining>& draining) {
  Connection& connection = waiting.connection;
  auto check = check_request_bytes(connection.received, limits_.request);
  if (auto* partial = std::get_if<PartialRequest>(&check)) {
    // The 100 Continue goes out at most once per waiting request, however many partial reads
    // follow.
    if (partial->expects_continue && !waiting.continued) {
      send_now(connection.socket.get(), "HTTP/1.1 100 Continue\r\n\r\n");
      waiting.continued = true;
    }
    return true;
  }
  if (auto* refusal = std::get_if<Refusal>(&check)) {
    refuse(std::move(connection.socket), *refusal, draining);
    return false;
  }
  auto& whole = std::get<WholeRequest>(check);
  // The worker now owns the connection; returning false removes the moved-from entry from the
  // waiting list.
  dispatch_(ReadyRequest{std::move(connection), whole.size, std::move(whole.head)});
  return false;
}

void ConnectionGate::run() {
  std::vector<Waiting> waiting;
  std::vector<Draining> draining;
  std::vector<pollfd> polled;
  for (;;) {
    const auto now = Clock::now();
    std::vector<Connection> arrivals;
    std::vector<UniqueFd> over_quota;
    {
      std::lock_guard lock(mutex_);
      // Ending here destroys the local waiting and draining lists, and their sockets close with
      // them.
      if (stopping_) return;
      arrivals.swap(arrivals_);
      over_quota.swap(over_quota_);
    }
    for (auto& socket : over_quota) {
      refuse(std::move(socket),
             {503, "too_many_connections", "This client holds too many connections."}, draining);
    }
    for (auto& connection : arrivals) {
      Waiting arrival{std::move(connection), now, now};
      // A kept-alive client may have sent its next request along with the last.
      if (arrival.connection.received.empty() || examine(arrival, draining)) {
        waiting.push_back(std::move(arrival));
      }
    }

    size_t buffered = 0;
    for (const auto& w : waiting) buffered += w.connection.received.size();
    // Once the waiting requests together hold max_buffered_bytes, connections with a begun request
    // stop polling for input. Ones with nothing received may still read.
    const bool reading_begun = buffered < limits_.max_buffered_bytes;
    polled.assign(1, pollfd{wake_fd_.get(), POLLIN, 0});
    // Polls at most idle_timeout ahead, and sooner for the earliest connection or drain deadline.
    auto next_deadline = now + limits_.idle_timeout;
    for (const auto& w : waiting) {
      const bool may_read = reading_begun || w.connection.received.empty();
      polled.push_back({w.connection.socket.get(), static_cast<short>(may_read ? POLLIN : 0), 0});
      next_deadline = std::min(next_deadline, w.deadline(limits_));
    }
    for (const auto& d : draining) {
      polled.push_back({d.socket.get(), POLLIN, 0});
      next_deadline = std::min(next_deadline, d.until);
    }
    // An interrupted poll only starts another turn; any other poll failure ends the loop.
    if (::poll(polled.data(), polled.size(), milliseconds_until(next_deadline, now)) < 0 &&
        errno != EINTR) {
      return;
    }
    uint64_t wakes;
    (void)!::read(wake_fd_.get(), &wakes, sizeof wakes);

    const auto after = Clock::now();
    // Slot 0 is the wake fd. The slots that follow are in the order the waiting and then draining
    // lists were pushed.
    size_t at = 1;
    std::vector<Waiting> still_waiting;
    for (auto& w : waiting) {
      const short events = polled[at++].revents;
      if (events != 0) {
        const size_t before = w.connection.received.size();
        // A closed or failed connection is dropped here, releasing its socket and ticket.
        if (!read_available(w.connection.socket.get(), w.connection.received)) continue;
        if (w.connection.received.size() > before) w.last_read = after;
        if (!examine(w, draining)) continue;
      }
      // Checked after reading, so bytes that just arrived move the stall deadline forward first.
      if (after < w.deadline(limits_)) still_waiting.push_back(std::move(w));
    }
    waiting.swap(still_waiting);
    std::vector<Draining> still_draining;
    for (auto& d : draining) {
      // Sockets refused during this turn's reads were added after the poll set was built, so they
      // have no slot and count as idle this turn.
      const short events = at < polled.size() ? polled[at++].revents : 0;
      if (events != 0) {
        std::string discarded;
        if (!read_available(d.socket.get(), discarded)) continue;
        d.discarded += discarded.size();
      }
      if (after < d.until && d.discarded < kDrainBytes) still_draining.push_back(std::move(d));
    }
    draining.swap(still_draining);
  }
}

}  // namespace tw
