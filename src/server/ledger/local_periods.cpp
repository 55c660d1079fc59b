#include "server/ledger/local_periods.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/utc_day.h"

namespace tw {
namespace {

// Slots come oldest first, so a day's slots are summed apart and the day is
// added to its day and month entries once, when the next day begins.
class DayRun {
 public:
  explicit DayRun(const Calendar& calendar) : days_(calendar) {}
  // True when the slot begins another day than the one being summed.
  bool starts_day(int64_t slot_ms) {
    const std::string& day = days_.day_of(slot_ms);
    if (day == day_) return false;
    previous_ = std::move(day_);
    day_ = day;
    return true;
  }
  // The day summed until the slot that began another.
  const std::string& previous() const { return previous_; }
  const std::string& current() const { return day_; }

 private:
  DayFinder days_;
  std::string day_;
  std::string previous_;
};

}  // namespace

std::vector<PeriodTotals> local_period_totals(const std::vector<SlotTotals>& slots,
                                              const Calendar& calendar) {
  std::map<std::string, PeriodTotals> periods;
  DayRun run(calendar);
  PeriodTotals sum;
  const auto flush = [&](const std::string& day) {
    if (day.empty()) return;
    add(periods[day], sum);
    add(periods[month_of(day)], sum);
    sum = {};
  };
  for (const SlotTotals& slot : slots) {
    if (run.starts_day(slot.slot_ms)) flush(run.previous());
    add(sum, slot.totals);
  }
  flush(run.current());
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
  // Period, UTC day (days only), node, provider, model, band.
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::string, int64_t>;
  std::map<Key, TokenCounts> periods;
  DayRun run(calendar);
  // The day's sums per node, provider, model, band and UTC day, each named by its first row.
  struct Sum {
    const ModelTotals* names;
    std::string utc_day;
    TokenCounts tokens;
  };
  std::vector<Sum> sums;
  const auto flush = [&](const std::string& day) {
    for (const auto& [names, utc, tokens] : sums) {
      const ModelTotals& n = *names;
      add(periods[{day, utc, n.node, n.provider, n.model, n.band}], tokens);
      add(periods[{month_of(day), "", n.node, n.provider, n.model, n.band}], tokens);
    }
    sums.clear();
  };
  const auto same_names = [](const ModelTotals& a, const ModelTotals& b) {
    return a.model == b.model && a.node == b.node && a.provider == b.provider && a.band == b.band;
  };
  for (const SlotModelTotals& slot : slots) {
    if (run.starts_day(slot.slot_ms)) flush(run.previous());
    const ModelTotals& t = slot.totals;
    std::string utc = utc_day(slot.slot_ms);
    auto found = std::find_if(sums.begin(), sums.end(), [&](const Sum& sum) {
      return sum.utc_day == utc && same_names(*sum.names, t);
    });
    if (found == sums.end()) found = sums.insert(sums.end(), {&t, std::move(utc), {}});
    add(found->tokens, t.tokens);
  }
  flush(run.current());
  std::vector<ModelTotals> out;
  out.reserve(periods.size());
  for (const auto& [key, tokens] : periods) {
    const auto& [period, utc, node, provider, model, band] = key;
    out.push_back({period, node, provider, model, tokens, utc, band});
  }
  return out;
}

}  // namespace tw
