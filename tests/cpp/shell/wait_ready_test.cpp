/*
 * Tests wait_ready against a ReservedPort held by the test, with a thread answering on it as the
 * backend. Readiness needs an HTTP status line, even a 404; the probe keeps retrying through a
 * late start and fails on silence, a non-HTTP reply or a closed port. The last test checks that no
 * other socket can bind the held port, even after a shutdown and listen_again.
 */
#include "shell/backend/wait_ready.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "shell/platform/linux/unique_fd.h"
#include "shell/startup/port_reservation.h"

using namespace tw::shell;

namespace {

// Up to 50 tries 20 ms apart, about a second in all.
constexpr ReadyProbe kQuickProbe{.attempts = 50, .interval = std::chrono::milliseconds(20)};

// A backend on the held socket: answers every connection with `reply` until stopped.
void answer(const ReservedPort& port, const std::string& reply, std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd waiting{port.socket(), POLLIN, 0};
    // A 10 ms poll timeout lets the loop see the stop request soon after the jthread's destructor
    // asks for it.
    if (::poll(&waiting, 1, 10) != 1) continue;
    UniqueFd peer(::accept(port.socket(), nullptr, nullptr));
    char request[512];
    (void)!::recv(peer.get(), request, sizeof request, 0);
    (void)!::send(peer.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
  }
}

// A socket of another process trying for the port as a squatter would.
int bind_errno(std::uint16_t port) {
  // Both reuse options are set, so the bind fails with EADDRINUSE only if the held socket refuses
  // to share the port.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Returns 0 when the bind succeeds, otherwise the errno it left.
  return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

TEST(WaitReady, SucceedsWhenABackendAnswersOnTheHeldSocket) {
  const ReservedPort port = ReservedPort::bind_loopback();
  std::jthread backend(
      [&](std::stop_token stop) { answer(port, "HTTP/1.1 404 Not Found\r\n\r\n", stop); });
  EXPECT_TRUE(wait_ready(port.port(), kQuickProbe));
}

TEST(WaitReady, AConnectionThatNobodyAnswersIsNotReady) {
  const ReservedPort port = ReservedPort::bind_loopback();  // held, nobody accepts
  // Held but not accepting: the connect can complete, yet no reply ever comes, so all three
  // attempts fail.
  EXPECT_FALSE(wait_ready(port.port(), {.attempts = 3, .interval = std::chrono::milliseconds(20)}));
  std::jthread other([&](std::stop_token stop) { answer(port, "SSH-2.0-OpenSSH\r\n", stop); });
  EXPECT_FALSE(wait_ready(port.port(), {.attempts = 1, .interval = std::chrono::milliseconds(500)}))
      << "an answer that is not HTTP";
}

TEST(WaitReady, GivesUpOnAClosedPortAfterItsAttempts) {
  // The temporary ReservedPort is destroyed at the end of the statement, so only its number
  // remains.
  const std::uint16_t closed = ReservedPort::bind_loopback().port();  // released at once
  EXPECT_FALSE(wait_ready(closed, {.attempts = 3, .interval = std::chrono::milliseconds(5)}));
}

TEST(WaitReady, WaitsForABackendThatStartsLater) {
  const ReservedPort port = ReservedPort::bind_loopback();
  std::jthread late([&](std::stop_token stop) {
    // Starts answering after 100 ms, well inside the probe's roughly one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    answer(port, "HTTP/1.1 200 OK\r\n\r\n", stop);
  });
  EXPECT_TRUE(wait_ready(port.port(), kQuickProbe));
}

TEST(ReservedPort, NoOtherSocketCanTakeThePortWhileTheShellRuns) {
  const ReservedPort port = ReservedPort::bind_loopback();
  EXPECT_GT(port.port(), 0);
  EXPECT_EQ(bind_errno(port.port()), EADDRINUSE);
  // A backend that shut the socket down on its way out leaves it bound; the
  // next one finds it listening again on the same port.
  ASSERT_EQ(::shutdown(port.socket(), SHUT_RDWR), 0);
  port.listen_again();
  EXPECT_EQ(bind_errno(port.port()), EADDRINUSE);
  std::jthread backend(
      [&](std::stop_token stop) { answer(port, "HTTP/1.1 200 OK\r\n\r\n", stop); });
  EXPECT_TRUE(wait_ready(port.port(), kQuickProbe));
}

}  // namespace
