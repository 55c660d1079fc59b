/*
 * Gives httplib a request already held in memory while sending its reply straight to the socket.
 * read copies from the buffered request and advances position_, returning 0 once the request is
 * used up. write polls for writability with the write timeout before each non-blocking send and
 * retries on EAGAIN or EINTR.
 */
#include "server/http/request_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/http/socket_endpoint.h"

namespace tw {

RequestStream::RequestStream(int socket, std::string_view request,
                             std::chrono::milliseconds write_timeout)
    : socket_(socket), request_(request), write_timeout_(write_timeout) {}

bool RequestStream::is_readable() const { return position_ < request_.size(); }

bool RequestStream::is_writable() const {
  pollfd entry{socket_, POLLOUT, 0};
  // A poll timeout or error makes this false, which write turns into -1, so a stalled client ends
  // the reply.
  return ::poll(&entry, 1, static_cast<int>(write_timeout_.count())) == 1 &&
         (entry.revents & POLLOUT) != 0;
}

ssize_t RequestStream::read(char* ptr, size_t size) {
  const size_t n = std::min(size, request_.size() - position_);
  std::memcpy(ptr, request_.data() + position_, n);
  position_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
  for (;;) {
    if (!is_writable()) return -1;
    const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return sent;
  }
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  auto [peer_ip, peer_port] = peer_endpoint(socket_);
  ip = std::move(peer_ip);
  port = peer_port;
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  auto [own_ip, own_port] = local_endpoint(socket_);
  ip = std::move(own_ip);
  port = own_port;
}

socket_t RequestStream::socket() const { return socket_; }

}  // namespace tw
