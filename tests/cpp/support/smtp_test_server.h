#pragma once
// A real SMTP server on loopback for one test: tests/support/smtp-test-server
// (aiosmtpd) run as a child process, stopped with the test. What it received is
// read back from its spool folder.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace tw::test {

struct SmtpServerOptions {
  std::string tls = "starttls";  // "starttls", "implicit" or "none"
  std::filesystem::path certificate, key;
  std::string user, password;  // AUTH required when set
  std::string refuse;          // a recipient the server refuses
  bool drop_at_data = false;   // hang up when the message arrives
};

class SmtpTestServer {
 public:
  SmtpTestServer(const SmtpServerOptions& options, std::filesystem::path spool)
      : spool_(std::move(spool)) {
    std::filesystem::create_directories(spool_);
    std::vector<std::string> args = {
        "/usr/bin/python3",
        tw::test::source_tree().string() + "/tests/support/smtp-test-server",
        "--spool",
        spool_.string(),
        "--tls",
        options.tls};
    const auto add = [&args](const char* flag, const std::string& value) {
      if (!value.empty()) args.insert(args.end(), {flag, value});
    };
    add("--cert", options.certificate.string());
    add("--key", options.key.string());
    add("--user", options.user);
    add("--password", options.password);
    add("--refuse", options.refuse);
    if (options.drop_at_data) args.push_back("--drop-at-data");
    start(args);
  }
  ~SmtpTestServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int port() const { return port_; }

  // The folders of the messages received so far, oldest first.
  std::vector<std::filesystem::path> received() const {
    std::vector<std::filesystem::path> out;
    for (int n = 1; std::filesystem::exists(spool_ / std::to_string(n)); ++n) {
      out.push_back(spool_ / std::to_string(n));
    }
    return out;
  }

  static nlohmann::json summary(const std::filesystem::path& message) {
    std::ifstream in(message / "summary.json");
    return nlohmann::json::parse(in);
  }
  static std::string file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  void start(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line is the port; reading it waits until the server listens.
    std::unique_ptr<FILE, int (*)(FILE*)> stream(::fdopen(out[0], "r"), ::fclose);
    if (!stream || std::fscanf(stream.get(), "%d", &port_) != 1) {
      throw std::runtime_error("smtp-test-server did not start (is python3-aiosmtpd installed?)");
    }
  }

  std::filesystem::path spool_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tw::test
