#pragma once
// httplib's server, able to serve on a listening socket it did not open: the one
// the desktop shell holds for its whole run and hands to each backend it starts.

#include <httplib.h>

namespace tw {

class ListeningServer : public httplib::Server {
 public:
  // Serves on `socket` from listen_after_bind() on. Returns the socket's loopback
  // port, or -1 when it is not a listening IPv4 loopback TCP socket.
  int adopt(int socket);
  // Ends serving. An adopted socket is left listening, as the shell still holds
  // it for the next backend; httplib's own stop would shut it down for both.
  void stop_serving();

 private:
  int adopted_ = -1;
};

}  // namespace tw
