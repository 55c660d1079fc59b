#pragma once
// The real tokenwarden-server as a child process of the test, on a port of its
// own or on a listening socket it inherits as the shell hands it one.

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/test_paths.h"

namespace tw::test {

class ServerProcess {
 public:
  // `inherited_socket` (when not -1) becomes the child's descriptor 3.
  ServerProcess(int port, const std::filesystem::path& data, int inherited_socket = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("PORT", std::to_string(port).c_str(), 1);
      ::setenv("DASHBOARD_DATA_DIR", (data / "data").c_str(), 1);
      ::setenv("DASHBOARD_CUSTOM_MODELS_FILE", (data / "models.json").c_str(), 1);
      ::setenv("TOKENWARDEN_UPDATE_ENDPOINT", "", 1);  // never the real update endpoint
      if (inherited_socket >= 0) {
        if (::dup2(inherited_socket, 3) != 3) ::_exit(126);
        ::setenv("TOKENWARDEN_LISTEN_FD", "3", 1);
      }
      ::execl(tw::test::server_binary(), tw::test::server_binary(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) stop(SIGKILL);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `sig` and returns the exit status.
  int stop(int sig) {
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// The first answer to GET `path` while the server starts (up to about 5 s).
inline httplib::Result wait_for(httplib::Client& client, const char* path) {
  for (int i = 0; i < 500; ++i) {
    if (auto res = client.Get(path)) return res;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return client.Get(path);
}

}  // namespace tw::test
