// Error messages in the page's language: the same kind and status, the message
// chosen by the kind in the language of Accept-Language, English otherwise.

#include <gtest/gtest.h>

#include "server/http/error_texts.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

struct ErrorCase {
  const char* method;
  const char* path;
  const char* body;
  int status;
  const char* error;
  const char* english;  // part of the English message
  const char* chinese;  // the Chinese message's first line
};

const ErrorCase kCases[] = {
    {"GET", "/api/no-such-thing", "", 404, "not_found", "No API endpoint at /api/no-such-thing",
     "找不到要的内容。"},
    {"GET", "/api/workflows", "", 400, "missing_connection", "No n8n connection",
     "还没有 n8n 连接：请在连接设置里填写 n8n 地址和 API Key。"},
    {"PUT", "/api/report-settings", R"({"frequency":"hourly"})", 400, "bad_request",
     "\"frequency\" must be daily, weekly or monthly.", "请求内容有误。"},
    {"POST", "/api/reports/test-email", "{}", 400, "no_recipient", "No recipient",
     "没有收件人：请填写一个，或在报告设置里保存收件人。"},
};

httplib::Result send(httplib::Client& client, const ErrorCase& c, const std::string& language) {
  httplib::Headers headers;
  if (!language.empty()) headers.emplace("Accept-Language", language);
  if (std::string(c.method) == "GET") return client.Get(c.path, headers);
  if (std::string(c.method) == "PUT")
    return client.Put(c.path, headers, c.body, "application/json");
  return client.Post(c.path, headers, c.body, "application/json");
}

TEST(ErrorLanguageTest, TheKindPicksTheMessageInThePagesLanguage) {
  test::BackendFixture backend;
  auto client = backend.client();
  for (const ErrorCase& c : kCases) {
    for (const std::string language : {"", "en", "zh", "zh-CN,zh;q=0.9"}) {
      const auto res = send(client, c, language);
      ASSERT_TRUE(res) << c.path;
      EXPECT_EQ(res->status, c.status) << c.path << " " << language;
      const json body = test::body_of(res);
      ASSERT_EQ(body.size(), 2u) << res->body;
      EXPECT_EQ(body["error"], c.error) << c.path;
      const std::string message = body["message"];
      if (language.starts_with("zh")) {
        EXPECT_EQ(message.substr(0, message.find('\n')), c.chinese) << c.path;
      } else {
        EXPECT_NE(message.find(c.english), std::string::npos) << c.path << ": " << message;
        EXPECT_EQ(message.find("请"), std::string::npos) << message;
      }
    }
  }
}

// Where the English text names a field, an address or another program's reply,
// the Chinese message keeps it as its detail line; where the sentence says it
// all, there is no English left.
TEST(ErrorLanguageTest, TheEnglishTextStaysOnlyAsADetailLine) {
  EXPECT_EQ(localized_message("bad_request", "The recipient \"x\" is not an e-mail address.", "zh"),
            "请求内容有误。\nThe recipient \"x\" is not an e-mail address.");
  EXPECT_EQ(localized_message("unauthorized", "Missing or wrong access token.", "zh"),
            "缺少或填错了访问令牌。");
  EXPECT_EQ(localized_message("some_new_kind", "Left as it is.", "zh"), "Left as it is.");
  EXPECT_EQ(localized_message("bad_request", "Kept.", "en"), "Kept.");
  EXPECT_EQ(language_of("ZH-tw"), "zh");
  EXPECT_EQ(language_of("en-GB,zh;q=0.5"), "en");
  EXPECT_EQ(language_of("*"), "en");
}

}  // namespace
}  // namespace tw
