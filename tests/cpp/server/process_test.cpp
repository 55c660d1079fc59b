// The real executable: starts, answers, and stops on SIGTERM keeping its writes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/free_port.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class ServerProcess {
 public:
  ServerProcess(int port, const std::filesystem::path& data) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("PORT", std::to_string(port).c_str(), 1);
      ::setenv("DASHBOARD_DATA_DIR", (data / "data").c_str(), 1);
      ::setenv("DASHBOARD_CUSTOM_MODELS_FILE", (data / "models.json").c_str(), 1);
      ::setenv("TOKENWARDEN_UPDATE_ENDPOINT", "", 1);  // never the real update endpoint
      ::execl(TW_SERVER_BIN, TW_SERVER_BIN, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) stop(SIGKILL);
  }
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

using test::free_port;

httplib::Result wait_for(httplib::Client& client, const char* path) {
  for (int i = 0; i < 500; ++i) {
    if (auto res = client.Get(path)) return res;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return client.Get(path);
}

TEST(ServerProcess, StopsCleanlyOnSignalsAndKeepsCommittedWrites) {
  test::TempDir dir;
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const int port = free_port();
    ServerProcess server(port, dir.path());
    httplib::Client client("127.0.0.1", port);
    ASSERT_TRUE(wait_for(client, "/api/changelog"));
    auto posted = client.Post(
        "/api/changelog",
        R"({"entries":[{"workflowId":"w","nodeName":"n","field":"model","from":"a","to":"b"}]})",
        "application/json");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200);
    const int status = server.stop(sig);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const int port = free_port();
  ServerProcess again(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  auto list = wait_for(client, "/api/changelog");
  ASSERT_TRUE(list);
  EXPECT_EQ(nlohmann::json::parse(list->body).size(), 2u);
}

// What a kill during an atomic write leaves: the temporary file beside the list.
TEST(ServerProcess, RemovesLeftoverTemporaryFilesAtStart) {
  test::TempDir dir;
  const auto models = dir.path() / "models.json";
  const auto leftover = dir.path() / "models.json.tmp-Ab12Cd";
  const auto unrelated = dir.path() / "notes.json.tmp-Ab12Cd";
  for (const auto& file : {models, leftover, unrelated}) {
    std::ofstream(file) << R"({"openai":["gpt-x"]})";
  }
  const int port = free_port();
  ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(wait_for(client, "/api/custom-models"));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(unrelated)) << "not a temporary of a file we write";
  EXPECT_EQ(nlohmann::json::parse(client.Get("/api/custom-models")->body)["openai"][0], "gpt-x");
}

TEST(ServerProcess, ServesTheFivePageFilesOnly) {
  test::TempDir dir;
  const int port = free_port();
  ServerProcess server(port, dir.path());
  httplib::Client client("127.0.0.1", port);
  ASSERT_TRUE(wait_for(client, "/"));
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
  EXPECT_EQ(client.Get("/index.htm")->status, 404);
  EXPECT_EQ(client.Get("/src/main.js")->status, 404);
}

}  // namespace
}  // namespace tw
