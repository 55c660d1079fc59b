/*
 * Keeps one primary instance per lock file: a non-blocking flock decides who is primary, the
 * primary runs a thread that accepts connections on a Unix socket and calls back for each one, and
 * a later process only connects. release() stops that thread before the socket closes and drops
 * the lock last.
 */
#include "shell/platform/linux/lock_file_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tw::shell {
namespace {

// Fifty attempts 100 ms apart: a later launch waits up to about five seconds for the primary's
// socket.
constexpr int kConnectAttempts = 50;
constexpr auto kConnectInterval = std::chrono::milliseconds(100);

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL, so a path that fills it completely is refused.
  if (path.native().size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path too long: " + path.string());
  }
  std::strcpy(address.sun_path, path.c_str());
  return address;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LockFileSingleInstance::LockFileSingleInstance(std::filesystem::path folder, std::string name)
    : lock_path_(folder / (name + ".lock")), socket_path_(folder / (name + ".sock")) {}

LockFileSingleInstance::~LockFileSingleInstance() { release(); }

// The eventfd wakes the listener's poll; the thread must be joined before listen_fd_ closes under
// it.
void LockFileSingleInstance::release() {
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_.get(), &one, sizeof one);
    listener_.join();
  }
  // Only the lock holder may remove the socket.
  if (listen_fd_) ::unlink(socket_path_.c_str());
  listen_fd_.reset();
  lock_fd_.reset();
}

bool LockFileSingleInstance::become_primary(std::function<void()> on_second_instance) {
  lock_fd_ = UniqueFd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_fd_) fail("open " + lock_path_.string());
  // EWOULDBLOCK means another process holds the lock; any other error throws. The lock stays with
  // this descriptor and ends when it closes, also when the process dies.
  if (::flock(lock_fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) fail("lock " + lock_path_.string());
    lock_fd_.reset();
    notify_primary();
    return false;
  }
  listen(std::move(on_second_instance));
  return true;
}

void LockFileSingleInstance::listen(std::function<void()> on_second_instance) {
  // A socket left by an instance that died is stale: we hold the lock now.
  ::unlink(socket_path_.c_str());
  listen_fd_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listen_fd_) fail("socket");
  sockaddr_un address = socket_address(socket_path_);
  if (::bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail("bind " + socket_path_.string());
  }
  if (::listen(listen_fd_.get(), 4) != 0) fail("listen " + socket_path_.string());
  stop_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!stop_fd_) fail("eventfd");

  listener_ = std::jthread([this, on_second_instance = std::move(on_second_instance)] {
    pollfd watched[2] = {{stop_fd_.get(), POLLIN, 0}, {listen_fd_.get(), POLLIN, 0}};
    // Any poll error other than EINTR ends the loop, and with it the listening.
    while (::poll(watched, 2, -1) >= 0 || errno == EINTR) {
      if (watched[0].revents) return;
      if (!watched[1].revents) continue;
      UniqueFd peer(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // The connection carries no data: being accepted is the whole message, and the peer is
      // closed at the end of the iteration.
      if (peer) on_second_instance();
    }
  });
}

void LockFileSingleInstance::notify_primary() {
  sockaddr_un address = socket_address(socket_path_);
  // The primary may still be starting: its socket can come a moment after its lock.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer) fail("socket");
    // A fresh socket for each attempt; after the last failure it returns quietly and
    // become_primary still reports false.
    if (::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
    std::this_thread::sleep_for(kConnectInterval);
  }
}

}  // namespace tw::shell
