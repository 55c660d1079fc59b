/*
 * Tests parse_bridge_message, which turns a page's JSON bridge message into a ProxyRequest or a
 * BridgeRefusal; parsed unwraps a success and reports the refusal message otherwise.
 */
#include "shell/proxy/bridge_message.h"

#include <gtest/gtest.h>

using namespace tw::shell;

namespace {

ProxyRequest parsed(const std::string& json) {
  auto result = parse_bridge_message(json);
  EXPECT_TRUE(std::holds_alternative<ProxyRequest>(result))
      << std::get<BridgeRefusal>(result).message;
  return std::holds_alternative<ProxyRequest>(result) ? std::get<ProxyRequest>(result)
                                                      : ProxyRequest{};
}

// A null or missing body means no body (nullopt), while "" is an empty body that will still be
// sent.
TEST(BridgeMessage, NullOrAbsentBodyIsNoBodyAndAnEmptyTextIsAnEmptyBody) {
  EXPECT_EQ(parsed(R"({"cmd":"api_proxy","method":"GET","path":"/api/a","body":null})").body,
            std::nullopt);
  EXPECT_EQ(parsed(R"({"cmd":"api_proxy","method":"GET","path":"/api/a"})").body, std::nullopt);
  EXPECT_EQ(parsed(R"({"cmd":"api_proxy","method":"POST","path":"/api/a","body":""})").body,
            std::string());
}

TEST(BridgeMessage, HeadersAreKeptAsGiven) {
  ProxyRequest request = parsed(
      R"({"cmd":"api_proxy","method":"get","path":"/api/a?b=1","headers":{"x-n8n-url":"u","x-n8n-api-key":"k"}})");
  EXPECT_EQ(request.method, "get");
  EXPECT_EQ(request.path, "/api/a?b=1");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Method and path are kept as written. The headers come back ordered by name, not in message
  // order, and a null headers object gives an empty list.
  EXPECT_EQ(request.headers, (Headers{{"x-n8n-api-key", "k"}, {"x-n8n-url", "u"}}));
  EXPECT_TRUE(
      parsed(R"({"cmd":"api_proxy","method":"GET","path":"/","headers":null})").headers.empty());
}

}  // namespace
