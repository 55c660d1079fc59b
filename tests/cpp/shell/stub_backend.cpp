// Stands in for tokenwarden-server in the shell's tests. What it does is chosen by
// STUB_MODE:
//   "echo"   prints its argument and environment as lines, one line on stderr, exits 3
//   "serve"  answers every HTTP request on the socket of $TOKENWARDEN_LISTEN_FD
//            with "served by <pid>" until killed
//   "sleep"  waits until killed
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int serve_inherited_socket() {
  const int listener = std::atoi(env_or_empty("TOKENWARDEN_LISTEN_FD"));
  std::printf("serving\n");
  std::fflush(stdout);
  for (;;) {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) {
      std::perror("accept");
      return 1;
    }
    char request[4096];
    (void)!::read(peer, request, sizeof request);
    const std::string body = "served by " + std::to_string(::getpid());
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(peer, reply.data(), reply.size());
    ::close(peer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env_or_empty("STUB_MODE");
  if (mode == "serve") return serve_inherited_socket();
  if (mode == "sleep") {
    for (;;) ::pause();
  }
  std::printf("argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  for (const char* name : {"PORT", "DASHBOARD_DATA_DIR", "DASHBOARD_CUSTOM_MODELS_FILE",
                           "TOKENWARDEN_TOKEN", "INHERITED"}) {
    std::printf("%s=%s\n", name, env_or_empty(name));
  }
  // Descriptors beyond the standard three that the child was given.
  for (int fd = 3; fd < 64; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) std::printf("open fd %d\n", fd);
  }
  std::printf("no newline at the end");
  std::fprintf(stderr, "to stderr\n");
  return 3;
}
