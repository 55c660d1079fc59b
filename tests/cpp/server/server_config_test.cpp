/*
 * Checks how read_start_request turns command-line arguments, an environment map and an install
 * directory into either a server configuration or an exit code with printed output. Each test
 * builds the environment with env_of and inspects the returned start value. On success config is
 * set. On failure config is empty, and exit_code and output carry the outcome. The cases cover a
 * shell launch, web-mode defaults derived from HOME, the rule tying a wider bind address to a
 * token, and help, version and malformed input.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>

#include "support/env_of.h"

namespace tw {
namespace {

using test::env_of;

TEST(ServerConfig, ShellLaunchUsesItsArgumentAndEnvironment) {
  // The single positional argument becomes backend_root as given, not the third parameter
  // "/opt/tw". Port, both folders and the token come from the environment.
  auto start =
      read_start_request({"/opt/tw/resources-app"},
                         env_of({{"PORT", "43123"},
                                 {"DASHBOARD_DATA_DIR", "/d/data"},
                                 {"DASHBOARD_CUSTOM_MODELS_FILE", "/d/custom_models/models.json"},
                                 {"TOKENWARDEN_TOKEN", "t0k"}}),
                         "/opt/tw");
  ASSERT_TRUE(start.config);
  EXPECT_EQ(start.config->port, 43123);
  EXPECT_EQ(start.config->data_dir, "/d/data");
  EXPECT_EQ(start.config->custom_models_file, "/d/custom_models/models.json");
  EXPECT_EQ(start.config->backend_root, "/opt/tw/resources-app");
  EXPECT_EQ(start.config->token, "t0k");
}

TEST(ServerConfig, WebModeDefaultsShareTheDesktopDataFolder) {
  // With no arguments and only HOME set, both folders are built under HOME's
  // .local/share/app.tokenwarden.desktop, and none of the checked fields contains the install
  // directory "/nowhere".
  auto start = read_start_request({}, env_of({{"HOME", "/home/u"}}), "/nowhere");
  ASSERT_TRUE(start.config);
  EXPECT_EQ(start.config->port, 5757);
  EXPECT_EQ(start.config->data_dir, "/home/u/.local/share/app.tokenwarden.desktop/data");
  EXPECT_EQ(start.config->custom_models_file,
            "/home/u/.local/share/app.tokenwarden.desktop/custom_models/models.json");
  // A missing token gives an empty string, not a failure. The loopback test below shows that an
  // empty token is accepted while the bind stays on loopback.
  EXPECT_TRUE(start.config->token.empty());
  EXPECT_EQ(start.config->collect_seconds, 60);
  // Five is accepted. The mistakes test below shows that 4 and a non-numeric "1m" are refused.
  auto every_five = read_start_request(
      {}, env_of({{"HOME", "/home/u"}, {"TOKENWARDEN_COLLECT_SECONDS", "5"}}), "/nowhere");
  EXPECT_EQ(every_five.config->collect_seconds, 5);
}

TEST(ServerConfig, ListensOnLoopbackUnlessATokenGuardsAWiderBind) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* bind_address;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "127.0.0.1"},
      {{{"HOME", "/home/u"}, {"BIND", "::1"}}, "::1"},
      {{{"HOME", "/home/u"}, {"BIND", "127.0.0.2"}}, "127.0.0.2"},
      {{{"HOME", "/home/u"}, {"BIND", "0.0.0.0"}, {"TOKENWARDEN_TOKEN", "s3cret"}}, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    auto start = read_start_request({}, env_of(c.env), "/x");
    // Streaming output into the assertion makes a wrongly refused case show its message.
    ASSERT_TRUE(start.config) << start.output;
    EXPECT_EQ(start.config->bind_address, c.bind_address);
  }
}

TEST(ServerConfig, HelpVersionAndMistakes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    const char* output_part;
  };
  // Help and version exit with 0, and every refusal exits with 2. output_part only has to appear
  // somewhere in output. An empty TOKENWARDEN_TOKEN counts as unset for the wide-bind rule, a host
  // name is refused as BIND, and a relative HOME fails unless DASHBOARD_DATA_DIR is set.
  const Case cases[] = {
      {{"--help"}, {}, 0, "Usage: tokenwarden-server"},
      {{"--version"}, {}, 0, "tokenwarden-server 1.1.0"},
      {{"--bogus"}, {}, 2, "unknown option"},
      {{"a", "b"}, {}, 2, "too many arguments"},
      {{}, {{"PORT", "70000"}}, 2, "PORT must be"},
      {{}, {{"PORT", "12ab"}}, 2, "PORT must be"},
      {{}, {{"HOME", "relative"}}, 2, "or set DASHBOARD_DATA_DIR"},
      {{}, {{"HOME", "/home/u"}, {"BIND", "0.0.0.0"}}, 2, "set TOKENWARDEN_TOKEN first"},
      {{},
       {{"HOME", "/home/u"}, {"BIND", "192.0.2.7"}, {"TOKENWARDEN_TOKEN", ""}},
       2,
       "set TOKENWARDEN_TOKEN first"},
      {{}, {{"HOME", "/home/u"}, {"BIND", "example.com"}}, 2, "BIND must be an IP address"},
      {{}, {{"HOME", "/home/u"}, {"TOKENWARDEN_COLLECT_SECONDS", "4"}}, 2, "from 5 to 86400"},
      {{}, {{"HOME", "/home/u"}, {"TOKENWARDEN_COLLECT_SECONDS", "1m"}}, 2, "from 5 to 86400"},
  };
  for (const auto& c : cases) {
    auto start = read_start_request(c.args, env_of(c.env), "/x");
    // Even help and version leave config empty, so a caller prints output and exits instead of
    // serving.
    EXPECT_FALSE(start.config);
    EXPECT_EQ(start.exit_code, c.exit_code);
    EXPECT_NE(start.output.find(c.output_part), std::string::npos) << start.output;
  }
}

}  // namespace
}  // namespace tw
