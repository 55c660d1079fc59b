#include "server/ledger/local_periods.h"

#include <map>
#include <tuple>

namespace tw {

std::vector<PeriodTotals> local_period_totals(const std::vector<SlotTotals>& slots,
                                              const Calendar& calendar) {
  std::map<std::string, PeriodTotals> periods;
  DayFinder days(calendar);
  for (const SlotTotals& slot : slots) {
    const std::string& day = days.day_of(slot.slot_ms);
    add(periods[day], slot.totals);
    add(periods[month_of(day)], slot.totals);
  }
  std::vector<PeriodTotals> out;
  out.reserve(periods.size());
  for (auto& [period, totals] : periods) {
    totals.period = period;
    out.push_back(std::move(totals));
  }
  return out;
}

std::vector<ModelTotals> local_model_totals(const std::vector<SlotModelTotals>& slots,
                                            const Calendar& calendar) {
  std::map<std::tuple<std::string, std::string, std::string, std::string>, TokenCounts> periods;
  DayFinder days(calendar);
  for (const SlotModelTotals& slot : slots) {
    const ModelTotals& t = slot.totals;
    const std::string& day = days.day_of(slot.slot_ms);
    add(periods[{day, t.node, t.provider, t.model}], t.tokens);
    add(periods[{month_of(day), t.node, t.provider, t.model}], t.tokens);
  }
  std::vector<ModelTotals> out;
  out.reserve(periods.size());
  for (const auto& [key, tokens] : periods) {
    const auto& [period, node, provider, model] = key;
    out.push_back({period, node, provider, model, tokens});
  }
  return out;
}

}  // namespace tw
