#pragma once
// A real PostgreSQL on loopback for a test suite: tests/support/postgres-test-server
// run as a child process. It makes a new cluster in a temporary folder and
// removes it when stopped, here by the destructor or, should the test crash,
// by the SIGTERM the kernel sends it when this process dies.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/test_paths.h"

namespace tw::test {

class PostgresTestServer {
 public:
  PostgresTestServer() {
    const std::string script = source_tree().string() + "/tests/support/postgres-test-server";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the script stops and removes its cluster
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line is the URL; it comes once the server takes connections.
    std::unique_ptr<FILE, int (*)(FILE*)> stream(::fdopen(out[0], "r"), ::fclose);
    std::array<char, 512> line{};
    if (!stream || !std::fgets(line.data(), line.size(), stream.get())) {
      stop();
      throw std::runtime_error("postgres-test-server did not start (is postgresql installed?)");
    }
    url_ = line.data();
    if (!url_.empty() && url_.back() == '\n') url_.pop_back();
  }
  ~PostgresTestServer() { stop(); }
  PostgresTestServer(const PostgresTestServer&) = delete;
  PostgresTestServer& operator=(const PostgresTestServer&) = delete;

  // postgresql://USER:PASSWORD@127.0.0.1:PORT/DATABASE
  const std::string& url() const { return url_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace tw::test
