#pragma once
// A real PostgreSQL on loopback for a test suite: tests/support/postgres-test-server
// run as a child process. It makes a new cluster in a temporary folder and
// removes it when stopped, here by the destructor or, should the test crash,
// by the SIGTERM the kernel sends it when the thread that started it ends. Started as
// `postgres-test-server -- COMMAND`, the command's tests share its one server
// (TOKENWARDEN_TEST_DATABASE_URL) instead of starting one each; a test that
// needs a database of its own takes a PostgresTestDatabase.

#include <libpq-fe.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "support/test_paths.h"

namespace tw::test {

class PostgresTestServer {
 public:
  PostgresTestServer() {
    if (const char* shared = std::getenv("TOKENWARDEN_TEST_DATABASE_URL"); shared && *shared) {
      url_ = shared;
      return;
    }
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

// A new empty database on the server, dropped with this object: tests that
// share one server never see each other's tables or locks.
class PostgresTestDatabase {
 public:
  explicit PostgresTestDatabase(const PostgresTestServer& server)
      : server_url_(server.url()), name_(unique_name()) {
    run("CREATE DATABASE " + name_);
    url_ = server_url_.substr(0, server_url_.rfind('/') + 1) + name_;
  }
  ~PostgresTestDatabase() {
    try {
      run("DROP DATABASE " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The server's folder goes with it at the end in any case.
    }
  }
  PostgresTestDatabase(const PostgresTestDatabase&) = delete;
  PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;

  const std::string& url() const { return url_; }

 private:
  static std::string unique_name() {
    return "tw_test_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device()());
  }
  // On the server's own libpq connection: the name is this process's own
  // (digits and underscores), never outside text, and a psql per test cost a
  // second on a loaded machine.
  void run(const std::string& statement) const {
    std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(server_url_.c_str()), PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK) {
      throw std::runtime_error("test database: " + std::string(PQerrorMessage(admin.get())));
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> done(PQexec(admin.get(), statement.c_str()),
                                                        PQclear);
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
      throw std::runtime_error(statement + ": " + PQerrorMessage(admin.get()));
    }
  }

  std::string server_url_, name_, url_;
};

}  // namespace tw::test
