// A report-settings PUT body as any local process may send it: parsed as the
// route parses request bodies, then checked and merged into settings stored
// in a real SQLite file. A refused body leaves the stored document untouched;
// what is accepted reads back as saved, and the dialog sending the reply back
// with its secret fields empty changes nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/delivery/report_settings_store.h"
#include "server/delivery/settings_update.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/storage/database.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKey = "report-settings";
constexpr int64_t kSavedAt = 1'700'000'000'000;

// Settings with every secret set, so that keeping and replacing them is reached.
tw::ReportSettings stored_before() {
  tw::ReportSettings s;
  s.enabled = true;
  s.frequency = "weekly";
  s.weekday = 5;
  s.recipient = "boss@example.com";
  s.budget_monthly = 42.5;
  s.n8n_url = "https://n8n.example.com";
  s.n8n_api_key = "n8n_api_secret_key_4321";
  s.smtp = {.host = "smtp.gmail.com",
            .port = 465,
            .secure = true,
            .user = "me@gmail.com",
            .pass = "abcdefghijklmnop",
            .from = "Reports <me@gmail.com>"};
  s.provider = "smtp";
  s.api_key = "re_api_secret_8765";
  s.relay = {"https://n8n.example.com/webhook/relay", "relay-secret"};
  s.schedule_since_ms = kSavedAt;
  return s;
}

struct Fixture {
  std::filesystem::path folder = [] {
    std::string pattern = std::filesystem::temp_directory_path() / "report-settings-fuzz-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  tw::Database db{folder / "fuzz.db"};
  tw::SettingsStore settings{db};
  tw::SecretBox box{tw::SealingKey::random()};
  tw::ReportSettingsStore store{settings, box};
  // Sealed once: a rewrite would seal with fresh nonces and show as a change.
  Json before = tw::settings_document(stored_before(), box);
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Everything the settings hold, secrets in clear, for comparing two of them.
Json plain(const tw::ReportSettings& s) {
  Json all = tw::settings_reply(s, std::nullopt);
  all["secrets"] = {s.n8n_api_key, s.smtp.pass, s.api_key, s.relay.secret};
  all["relayUrl"] = s.relay.webhook_url;
  all["scheduleSince"] = s.schedule_since_ms;
  return all;
}

// What the dialog sends when saved again unedited: the reply, secrets left empty.
Json resent(const tw::ReportSettings& saved) {
  Json body = tw::settings_reply(saved, std::nullopt);
  body.erase("hasSmtpPass");
  body["n8nApiKey"] = "";
  body["smtp"]["pass"] = "";
  body["email"]["apiKey"] = "";
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  f.settings.put(kKey, f.before, "");
  httplib::Request http;
  http.body.assign(reinterpret_cast<const char*>(data), size);
  tw::ReportSettings saved;
  try {
    const Json body = tw::ApiRequest{http, {}}.json_body();
    saved = f.store.update(
        [&](tw::ReportSettings current) {
          return tw::updated_settings(current, body, kSavedAt + 1);
        },
        "");
  } catch (const tw::DomainError& e) {
    if (e.kind != tw::ErrorKind::kInvalidInput) __builtin_trap();
    if (f.settings.get(kKey) != f.before) __builtin_trap();  // a refusal stores nothing
    return 0;
  }
  if (plain(f.store.load()) != plain(saved)) __builtin_trap();
  const tw::ReportSettings again = tw::updated_settings(saved, resent(saved), kSavedAt + 2);
  if (plain(again) != plain(saved)) __builtin_trap();
  return 0;
}
