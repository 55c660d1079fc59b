#include "shell/backend/wait_ready.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "shell/platform/linux/unique_fd.h"
#include "shell/startup/port_reservation.h"

using namespace tw::shell;

namespace {

UniqueFd listen_on(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

constexpr ReadyProbe kQuickProbe{.attempts = 50, .interval = std::chrono::milliseconds(20)};

TEST(WaitReady, SucceedsAtOnceWhenSomethingListens) {
  const std::uint16_t port = reserve_loopback_port();
  UniqueFd listener = listen_on(port);
  EXPECT_TRUE(wait_ready(port, {.attempts = 1, .interval = std::chrono::milliseconds(0)}));
}

TEST(WaitReady, GivesUpOnAClosedPortAfterItsAttempts) {
  const std::uint16_t port = reserve_loopback_port();
  EXPECT_FALSE(wait_ready(port, {.attempts = 3, .interval = std::chrono::milliseconds(5)}));
}

TEST(WaitReady, WaitsForABackendThatBindsLater) {
  const std::uint16_t port = reserve_loopback_port();
  UniqueFd listener;
  std::jthread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    listener = listen_on(port);
  });
  EXPECT_TRUE(wait_ready(port, kQuickProbe));
}

TEST(PortReservation, GivesAFreeLoopbackPort) {
  const std::uint16_t port = reserve_loopback_port();
  EXPECT_GT(port, 0);
  UniqueFd listener = listen_on(port);  // nothing holds it any more
}

}  // namespace
