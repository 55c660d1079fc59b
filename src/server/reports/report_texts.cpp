#include "server/reports/report_texts.h"

namespace tw {
namespace {

constexpr ReportTexts kChinese = {
    "{year}年{month}月月报",
    "日报 {label}",
    "周报 {label}",
    "近 {days} 天",

    "：",
    "（",
    "）",
    "[Tokenwarden] {title}：{cost}（估算）",
    "[Tokenwarden] {title}：费用未知",
    "Tokenwarden 账单 · {title}",
    "账期",
    "时区 {zone}",
    "运行次数",
    "Token 用量",
    "输入 {prompt} · 输出 {completion}",
    "预计花费",
    "未知（所用模型没有价格）",
    "花费最多的工作流",
    "花费最多的模型",
    "工作流",
    "模型",
    "服务商",
    "运行次数",
    "Token",
    "预计花费",
    "占比",
    "本期没有用量。",
    "无价格",
    "关于这些数字",
    "所有费用都是按 Token 数和你的价格表算出的估算（美元），不是服务商的账单。",
    "本期每次运行都已计入，所有 Token 都有价格。",
    "该时段无保留数据。",
    "数据最早只到 {date}，更早的运行没有计入。",
    "{n} 次运行的 Token 未能及时从 n8n 读取，没有计入：数字不完整。",
    "{n} 次运行在 n8n 里已没有执行数据，其 Token 未知，没有计入。",
    "{n} 次运行的 Token 数由 n8n 估算，服务商没有报告。",
    "{n} 个 Token 属于没有价格的模型：计入用量，不计入费用。",
    true,
    "详细说明（英文）：",
    "完整报告见附件：CSV、Excel（.xlsx）和旧版 Excel（.xls）。",
    "由 Tokenwarden 发送。",
};

constexpr ReportTexts kEnglish = {
    "Monthly report {label}",
    "Daily report {label}",
    "Weekly report {label}",
    "Last {days} days",

    ": ",
    " (",
    ")",
    "[Tokenwarden] {title}: {cost} (estimated)",
    "[Tokenwarden] {title}: cost unknown",
    "Tokenwarden bill · {title}",
    "Period",
    "time zone {zone}",
    "Runs",
    "Tokens",
    "input {prompt} · output {completion}",
    "Estimated cost",
    "unknown (the models used have no price)",
    "Top workflows",
    "Top models",
    "Workflow",
    "Model",
    "Provider",
    "Runs",
    "Tokens",
    "Est. cost",
    "Share",
    "No usage in this period.",
    "no price",
    "About these figures",
    "All costs are estimates from token counts and your price table, in US dollars; they are "
    "not your providers' invoices.",
    "Every run of the period is counted and every token is priced.",
    "No retained data for this period.",
    "The data only goes back to {date}; earlier runs are not counted.",
    "Tokens of {n} runs were not read from n8n in time and are not included: the figures are "
    "incomplete.",
    "{n} runs had no execution data left in n8n; their tokens are unknown and not included.",
    "n8n estimated the token counts of {n} runs; the provider reported none.",
    "{n} tokens of models without a price are counted in usage but left out of the costs.",
    false,
    "",
    "The full report is attached as CSV, Excel (.xlsx) and older Excel (.xls).",
    "Sent by Tokenwarden.",
};

}  // namespace

const ReportTexts& report_texts(const std::string& language) {
  return language == "en" ? kEnglish : kChinese;
}

}  // namespace tw
