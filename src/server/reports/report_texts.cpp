/*
 * Holds the two filled `ReportTexts` tables and picks one for a language code. Each table is built
 * by aggregate initialisation, so each string takes the field at its position in the struct's
 * declaration order.
 */
#include "server/reports/report_texts.h"

namespace tw {
namespace {

// The strings are positional, so adding a `ReportTexts` field means inserting a string at the same
// position in both tables. All fields are `const char*`, so a misplaced string compiles and
// silently shifts every later text. Fields left off the end would be null pointers. Placeholder
// names must match the arguments the callers pass. The note separator is "", so note sentences run
// together.
constexpr ReportTexts kChinese = {
    "zh",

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
    "详细说明（英文）：",
    "完整报告见附件：CSV、Excel（.xlsx）和旧版 Excel（.xls）。",
    "由 Tokenwarden 发送。",

    "",
    "、",
    "未命名",
    "账本里还没有这个 n8n 实例的执行记录。",
    "账期早于账本里最早的执行（{date}），更早的运行没有计入。",
    "{runs} 次运行中有 {n} 次的 Token 未能及时从 n8n "
    "读取，没有计入：数字不完整。再生成一次可读取更多。",
    "{n} 次执行太大，n8n 无法发送（{ids}）：其 Token 未知，没有计入。",
    "{workflows} 个工作流在 {from} 到 {to} 之间的运行没有从 n8n 读到（已被 n8n "
    "删除，或还没列出），没有计入。",
    "有些工作流从未从 n8n 读取过，其运行没有计入。",
    "{n} 次运行在 n8n 里已没有执行数据，其 Token 未知，没有计入。",
    "{n} 次运行的 Token 数由 n8n 估算，服务商没有报告。",
    "{n} 个工作流在 {date} 之前的运行从未列出（达到列表上限），没有计入。",
    "{n} 个 Token 属于没有价格的模型（{models}）：计入用量，不计入费用。",
    "{workflows} 个工作流中有 {n} 个未能及时更新，其数字截至上次扫描。",
    "{n} 个工作流无法扫描（n8n 出错），其数字截至上次扫描。",
    "其中 {n} 次运行属于没有 LLM 节点的工作流，仪表盘不计入这些运行。",
    "{n} 个工作流已不在 n8n 中，以其 ID 显示。",
};

// Matches the Chinese table field for field. Its note separator is a space and its list separator
// ", ". The monthly title uses {label} where the Chinese one uses {year} and {month}, so callers
// pass all three.
constexpr ReportTexts kEnglish = {
    "en",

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
    "Details (in Chinese): ",
    "The full report is attached as CSV, Excel (.xlsx) and older Excel (.xls).",
    "Sent by Tokenwarden.",

    " ",
    ", ",
    "unnamed",
    "The ledger holds no executions of this n8n instance yet.",
    "The period starts before the oldest execution the ledger holds ({date}), so any earlier runs "
    "are not counted.",
    "Tokens of {n} of {runs} runs were not read from n8n in time and are not included: the "
    "figures are incomplete. Generate again to read more.",
    "{n} executions were too large for n8n to send ({ids}); their tokens are unknown and not "
    "included.",
    "Runs of {workflows} workflows between {from} and {to} were not read from n8n (deleted by n8n "
    "first, or not listed yet) and are missing.",
    "Some workflows were never read from n8n; their runs are missing.",
    "{n} runs had no execution data left in n8n; their tokens are unknown and not included.",
    "n8n estimated the token counts of {n} runs; the provider reported none.",
    "Runs of {n} workflows before {date} were never listed (listing limit reached) and are "
    "missing.",
    "{n} tokens of models without a price ({models}) are counted but left out of the costs.",
    "{n} of {workflows} workflows were not brought up to date in time; their figures are as of "
    "their last scan.",
    "{n} workflows could not be scanned (n8n failed); their figures are as of their last scan.",
    "{n} of the runs are of workflows without LLM nodes, which the dashboard does not count.",
    "{n} workflows are no longer in n8n and are shown by their id.",
};

}  // namespace

// Only the exact string "en" selects English; "zh", "", "EN" or any other value gives Chinese. The
// returned reference is to a table that lives for the whole program.
const ReportTexts& report_texts(const std::string& language) {
  return language == "en" ? kEnglish : kChinese;
}

}  // namespace tw
