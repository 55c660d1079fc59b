// Update downloads stop at their size cap, whether the stream never ends or the
// server declares a length past it, and leave no file behind.

#include "common/update/capped_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

constexpr std::uint64_t kCap = 1u << 20;

class CappedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.server();
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         static const std::string block(64 << 10, 'x');
                                         return sink.write(block.data(), block.size());
                                       });
    });
    s.Get("/declared", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(std::size_t{10} << 30, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 static const std::string block(4 << 10, 'x');
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return sink.write(block.data(), block.size());
                               });
    });
    s.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kCap, 'a'), "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
    server.start();
  }

  // The error text, or empty when the download succeeded.
  std::string download(const std::string& path) {
    HttpRequest request;
    request.url = server.url() + path;
    request.timeout = std::chrono::seconds(30);
    try {
      download_capped(http, request, file, kCap);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  test::HttpTestServer server;
  HttpClient http;
  test::TempDir dir;
  std::filesystem::path file = dir.path() / "release.tar.gz";
};

TEST_F(CappedDownloadTest, OversizedDownloadsStopAndLeaveNoFile) {
  for (const char* path : {"/endless", "/declared"}) {
    SCOPED_TRACE(path);
    std::ofstream(file) << "an earlier attempt";
    const auto started = std::chrono::steady_clock::now();
    const std::string error = download(path);
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << "the error names the URL: " << error;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

TEST_F(CappedDownloadTest, ADownloadOfTheCapIsKeptAndAFailedOneIsNot) {
  EXPECT_EQ(download("/exact"), "");
  EXPECT_EQ(std::filesystem::file_size(file), kCap);
  const std::string error = download("/missing");
  EXPECT_NE(error.find("status 404"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace tw
