/*
 * Picks the reply language from Accept-Language. For Chinese, the English message is replaced by a
 * fixed sentence for its error kind, found by a linear search of a table. Where the entry asks for
 * it, the English text is added as a second line.
 */
#include "server/http/error_texts.h"

#include <cctype>
#include <string_view>

namespace tw {
namespace {

struct ErrorText {
  std::string_view error;
  std::string_view zh;
  bool with_detail;  // the English text names what the sentence leaves out
};

// Error kinds without an entry here keep their English message even when Chinese is asked for.
constexpr ErrorText kChinese[] = {
    {"bad_request", "请求内容有误。", true},
    {"not_found", "找不到要的内容。", true},
    {"method_not_allowed", "不支持这个请求方式。", true},
    {"payload_too_large", "请求内容太大。", false},
    {"unauthorized", "缺少或填错了访问令牌。", false},
    {"forbidden_role",
     "你的角色不能做这件事：查看者只能查看，编辑者还能修改模型、价格和规则，管理员还能管理连接、"
     "报告设置和人员。",
     false},
    {"forbidden_host", "拒绝了这个主机名的请求。", true},
    {"cross_site", "拒绝了跨站请求。", false},
    {"internal", "服务内部出错。", true},
    {"database_unreachable", "数据库无法访问。", true},
    {"missing_connection", "还没有 n8n 连接：请在连接设置里填写 n8n 地址和 API Key。", false},
    {"bad_api_key", "n8n API Key 里不能有换行。", false},
    {"n8n_refused_key", "n8n 拒绝了这个 API Key，请检查 Key 是否正确、是否过期。", true},
    {"n8n_unreachable", "连不上 n8n：请检查地址是否正确、n8n 是否在运行。", true},
    {"n8n_bad_reply", "n8n 的回复无法识别：这个地址是 n8n 吗？", true},
    {"n8n_reply_too_large", "n8n 的回复太大。", true},
    {"n8n_error", "n8n 报错了。", true},
    {"n8n_401", "n8n 拒绝了这个 API Key。", true},
    {"n8n_403", "n8n 拒绝了这个操作：API Key 可能缺少权限。", true},
    {"n8n_404", "n8n 里找不到它。", true},
    {"n8n_endless_list", "n8n 的列表翻页没有尽头，已停止读取。", true},
    {"n8n_published_draft", "n8n 发布了别人未发布的草稿改动。", true},
    {"workflow_changed", "这个工作流在载入后已在 n8n 中被改动：请重新载入后再改。", false},
    {"no_recipient", "没有收件人：请填写一个，或在报告设置里保存收件人。", false},
    {"mail_not_configured",
     "邮件还没设置好：请在报告设置里选择发送方式并填好它的字段（SMTP 服务器和用户名，或 API Key "
     "和发件人，或 Webhook URL）。",
     false},
    {"mail_failed", "邮件没有发出去。", true},
    {"no_gmail_credential",
     "n8n 里没有 Gmail 授权：在 n8n 的 Credentials 里添加 “Gmail OAuth2 API” 并登录 Google，"
     "在任一工作流的 Gmail 节点里用过一次后再试。",
     false},
};

}  // namespace

// Only the primary subtag of the first tag counts, lower-cased. Weights and later tags are
// ignored, so "zh-CN,en;q=0.8" gives "zh" but "en-US,zh" gives "en". An empty header gives "en".
std::string language_of(const std::string& accept_language) {
  std::string first;
  for (char c : accept_language) {
    if (c == ',' || c == ';' || c == '-' || c == ' ') break;
    first += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return first == "zh" ? "zh" : "en";
}

std::string localized_message(const std::string& error, const std::string& message,
                              const std::string& language) {
  // Any other language gets the message unchanged, even for kinds with a Chinese entry.
  if (language != "zh") return message;
  for (const ErrorText& text : kChinese) {
    if (text.error != error) continue;
    std::string out(text.zh);
    // An empty English message adds no blank detail line, and entries without detail drop the
    // English text entirely.
    if (text.with_detail && !message.empty()) out += "\n" + message;
    return out;
  }
  return message;
}

}  // namespace tw
