// The real executable: starts, answers, and stops on SIGTERM keeping its writes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/free_port.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::free_port;
using test::ServerProcess;
using test::wait_for;

// Each signal gets a fresh process on the same data directory. The test posts a model, stops the
// process, and expects a normal exit with status 0. A final process then lists both models, which
// shows that both writes survived.
TEST(ServerProcess, StopsCleanlyOnSignalsAndKeepsCommittedWrites) {
  test::TempDir dir;
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const int port = free_port();
    ServerProcess server(port, dir.path());
    httplib::Client client("127.0.0.1", port);
    // wait_for polls until the server answers, since startup is not immediate.
    ASSERT_TRUE(wait_for(client, "/api/custom-models"));
    const nlohmann::json model = {{"providerKey", "lmChatOpenAi"},
                                  {"modelName", "model-" + std::to_string(sig)}};
    auto posted = client.Post("/api/custom-models", model.dump(), "application/json");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200);
    // stop returns the wait status, which WIFEXITED and WEXITSTATUS read.
    const int status = server.stop(sig);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const int port = free_port();
  ServerProcess again(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  auto list = wait_for(client, "/api/custom-models");
  ASSERT_TRUE(list);
  // The list groups model names by provider key.
  const auto kept = nlohmann::json::parse(list->body)["lmChatOpenAi"];
  for (int sig : {SIGTERM, SIGINT}) {
    const std::string model = "model-" + std::to_string(sig);
    EXPECT_NE(std::find(kept.begin(), kept.end(), model), kept.end()) << model;
  }
}

// What a kill during an atomic write leaves: the temporary file beside the list.
TEST(ServerProcess, RemovesLeftoverTemporaryFilesAtStart) {
  test::TempDir dir;
  const auto models = dir.path() / "models.json";
  // Named like a temporary of models.json, unlike the one beside notes.json.
  const auto leftover = dir.path() / "models.json.tmp-Ab12Cd";
  const auto unrelated = dir.path() / "notes.json.tmp-Ab12Cd";
  for (const auto& file : {models, leftover, unrelated}) {
    // All three files get the same valid content, so only their names decide what startup removes.
    std::ofstream(file) << R"({"openai":["gpt-x"]})";
  }
  const int port = free_port();
  ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(wait_for(client, "/api/custom-models"));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(unrelated)) << "not a temporary of a file we write";
  // The list itself is left intact and still served.
  EXPECT_EQ(nlohmann::json::parse(client.Get("/api/custom-models")->body)["openai"][0], "gpt-x");
}

TEST(ServerProcess, ServesTheFivePageFilesOnly) {
  test::TempDir dir;
  const int port = free_port();
  ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(wait_for(client, "/"));
  // A query string on a path still serves the file.
  for (const char* path :
       {"/", "/index.html", "/style.css", "/app.js?v=2", "/models.json", "/pricing.json"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->body.empty()) << path;
  }
  // Loopback replies are sent as they are: compressing them costs far more than it saves.
  auto script = client.Get("/app.js", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->has_header("Content-Encoding"));
  // Near-miss names and source paths are not served.
  EXPECT_EQ(client.Get("/index.htm")->status, 404);
  EXPECT_EQ(client.Get("/src/main.js")->status, 404);
}

// A listening socket that the test holds, as the shell does: the server serves
// on it, leaves it listening when it stops, and the next server serves on it too.
TEST(ServerProcess, ServesOnAnInheritedSocketAndLeavesItListening) {
  test::TempDir dir;
  // Binding to port 0 lets the kernel choose the port, and getsockname then reads which port it
  // chose.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(held, 16), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    // The held descriptor is handed to the server, which must serve on it and not on the PORT it
    // is given.
    ServerProcess server(free_port(), dir.path(), held);  // its own PORT stays unused
    httplib::Client client("127.0.0.1", port);
    // The client connects to the held socket's port.
    auto page = wait_for(client, "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // After both a graceful stop and SIGKILL, the test's own descriptor keeps the socket open.
    server.stop(sig);
    int listening = 0;
    socklen_t size = sizeof listening;
    // SO_ACCEPTCONN reports whether the socket is still in the listening state.
    ASSERT_EQ(::getsockopt(held, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size), 0);
    EXPECT_TRUE(listening) << "the socket is still listening after the server ended";
  }
  ::close(held);
}

}  // namespace
}  // namespace tw
