#pragma once
// The ledger's quarter-hour totals gathered into the days and months of one
// time zone: each slot counts for its local day and its local month.

#include <vector>

#include "server/ledger/calendar.h"
#include "server/ledger/ledger_store.h"

namespace tw {

std::vector<PeriodTotals> local_period_totals(const std::vector<SlotTotals>& slots,
                                              const Calendar& calendar);
std::vector<ModelTotals> local_model_totals(const std::vector<SlotModelTotals>& slots,
                                            const Calendar& calendar);

}  // namespace tw
