#pragma once
// A change of the report settings as the page sends it (PUT): every field is
// checked, fields left out keep their value, and an empty secret keeps the
// stored one, except where that would send it somewhere new.

#include <nlohmann/json.hpp>

#include "server/delivery/report_settings.h"

namespace tw {

// The settings after `body`; throws an invalid-input DomainError that says which field is
// wrong and how. SMTP passwords lose their spaces (Gmail shows app passwords
// in groups). A changed n8n URL or SMTP host with an empty key or password is
// refused: the stored one belongs to the old address. A changed schedule
// starts counting its slots from `now_ms`.
ReportSettings updated_settings(const ReportSettings& current, const nlohmann::ordered_json& body,
                                int64_t now_ms);

}  // namespace tw
