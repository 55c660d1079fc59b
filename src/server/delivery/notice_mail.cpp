/*
 * Builds the mails that are not reports as MailMessage values. Each has a subject, a plain-text
 * body and an HTML body made from that text. Every builder uses English only when lang is exactly
 * "en", and the Chinese wording for any other value. Amounts are formatted through fmt with two
 * decimals.
 */
#include "server/delivery/notice_mail.h"

#include <fmt/format.h>

#include "common/html_escape.h"

namespace tw {
namespace {

// Custom-data keys and values come from n8n, so the HTML body escapes the text.
MailMessage plain_mail(std::string subject, std::string text) {
  MailMessage message;
  message.subject = std::move(subject);
  // The text is escaped before it is moved into message.text; in the other order the escape would
  // read a moved-from string. The subject is not escaped.
  message.html = "<p>" + escape_html(text) + "</p>";
  message.text = std::move(text);
  return message;
}

}  // namespace

MailMessage test_mail(const std::string& lang) {
  // Only the exact string "en" selects English; "EN" or an empty lang gets Chinese.
  if (lang == "en") {
    return plain_mail("Tokenwarden test email",
                      "This is a test email from Tokenwarden. It arrived, so the report mail "
                      "settings work.");
  }
  return plain_mail("Tokenwarden 测试邮件",
                    "这是一封来自 Tokenwarden 的测试邮件。收到它，说明报告邮件的发送设置可以用。");
}

MailMessage budget_alert_mail(const std::string& month, double cost, double budget,
                              const std::string& lang) {
  if (lang == "en") {
    // For example, budget_alert_mail("2026-03", 12.5, 10, "en") gives the subject "Tokenwarden
    // budget alert: $12.50 spent in 2026-03 (budget $10.00)".
    return plain_mail(
        fmt::format("Tokenwarden budget alert: ${:.2f} spent in {} (budget ${:.2f})", cost, month,
                    budget),
        fmt::format("The estimated LLM cost of {} so far is ${:.2f}, over your monthly budget of "
                    "${:.2f}. This alert is sent once a month.",
                    month, cost, budget));
  }
  return plain_mail(
      fmt::format("Tokenwarden 预算提醒：{} 已花费 ${:.2f}（预算 ${:.2f}）", month, cost, budget),
      fmt::format("{} 至今的 LLM 预计花费为 ${:.2f}，已超过每月预算 ${:.2f}。此提醒每月只发一次。",
                  month, cost, budget));
}

MailMessage value_budget_alert_mail(const std::string& month, const std::string& key,
                                    const std::string& value, double cost, double cap,
                                    const std::string& lang) {
  if (lang == "en") {
    // The key and value appear in the subject as given; only the HTML body goes through escaping
    // in plain_mail.
    return plain_mail(
        fmt::format("Tokenwarden budget alert: {} = {} spent ${:.2f} in {} (cap ${:.2f})", key,
                    value, cost, month, cap),
        fmt::format("The estimated LLM cost of {} = {} in {} so far is ${:.2f}, over its monthly "
                    "cap of ${:.2f}. This alert is sent once a month for each value.",
                    key, value, month, cost, cap));
  }
  return plain_mail(
      fmt::format("Tokenwarden 预算提醒：{} = {} 在 {} 已花费 ${:.2f}（上限 ${:.2f}）", key, value,
                  month, cost, cap),
      fmt::format("{} = {} 在 {} 至今的 LLM 预计花费为 ${:.2f}，已超过它的每月上限 ${:.2f}。"
                  "此提醒每个值每月只发一次。",
                  key, value, month, cost, cap));
}

MailMessage guard_trip_mail(const std::string& rule_name, const std::string& line,
                            const std::string& lang) {
  if (lang == "en") {
    // The rule name is wrapped in straight quotes in English and in Chinese quotation marks
    // otherwise. The caller's line comes first in the body, followed by the pointer to the Guards
    // section.
    return plain_mail("Tokenwarden guard \"" + rule_name + "\" tripped",
                      line + " Undo it in Tokenwarden's Guards section.");
  }
  return plain_mail("Tokenwarden 守卫“" + rule_name + "”已触发",
                    line + " 可在 Tokenwarden 的守卫区撤销。");
}

}  // namespace tw
