#pragma once
// The short mails that are not reports: the test mail, the budget alerts and
// the guards' trips, in the language the settings were saved in ("zh" or "en").

#include <string>

#include "server/mail/mail_message.h"

namespace tw {

MailMessage test_mail(const std::string& lang);

// `month` as "2026-03"; amounts in US dollars.
MailMessage budget_alert_mail(const std::string& month, double cost, double budget,
                              const std::string& lang);

// The alert for one value of a custom-data key (`key` "customer", `value`
// "acme") over its own monthly cap.
MailMessage value_budget_alert_mail(const std::string& month, const std::string& key,
                                    const std::string& value, double cost, double cap,
                                    const std::string& lang);

// A spend guard's trip: `line` says what it measured and did.
MailMessage guard_trip_mail(const std::string& rule_name, const std::string& line,
                            const std::string& lang);

}  // namespace tw
