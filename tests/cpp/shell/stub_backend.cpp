// Stands in for tokenwarden-server in the shell's tests. What it does is chosen by
// STUB_MODE:
//   "echo"   prints its argument and environment as lines, one line on stderr, exits 3
//   "listen" listens on $PORT until killed
//   "sleep"  waits until killed
#include <arpa/inet.h>
#include <netinet/in.h>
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

int listen_on_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(env_or_empty("PORT"))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env_or_empty("STUB_MODE");
  if (mode == "listen") return listen_on_port();
  if (mode == "sleep") {
    for (;;) ::pause();
  }
  std::printf("argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) std::printf("arg=%s\n", argv[i]);
  for (const char* name : {"PORT", "DASHBOARD_DATA_DIR", "DASHBOARD_CUSTOM_MODELS_FILE",
                           "TOKENWARDEN_TOKEN", "INHERITED"}) {
    std::printf("%s=%s\n", name, env_or_empty(name));
  }
  std::printf("no newline at the end");
  std::fprintf(stderr, "to stderr\n");
  return 3;
}
