/*
 * Finds an n8n server's release from its public pages and rates it against the supported and
 * draft-saving thresholds. The editor page is searched for the Sentry meta tag, whose content
 * attribute is decoded from base64 and parsed as JSON for its "release" field; the settings reply
 * is read at data.versionCli. Both go through version_of_release, which takes an optional "n8n@"
 * prefix off the text. n8n_version_json turns the result into the shape the page shows.
 */
#include "server/n8n/n8n_version.h"

#include <sodium.h>

#include "common/untrusted_json.h"

namespace tw {
namespace {

constexpr std::string_view kSentryMeta = "name=\"n8n:config:sentry\"";
constexpr std::string_view kReleasePrefix = "n8n@";
// The tag is a few hundred bytes; anything far larger is not n8n's.
constexpr size_t kMaxTagBytes = 4096;

// Base64 never decodes to more bytes than its text, so a buffer of the text's size is enough;
// `length` gives the real size. No characters are ignored, so whitespace inside the text fails the
// decode.
std::optional<std::string> base64_decoded(std::string_view text) {
  if (text.size() > kMaxTagBytes) return std::nullopt;
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The content attribute of the tag that starts at `at`.
std::optional<std::string_view> content_of_tag(std::string_view html, size_t at) {
  // Looks back from the match for the tag's '<' and forward for its '>', so `content` may stand
  // before or after the name attribute.
  const size_t tag_start = html.rfind('<', at);
  const size_t tag_end = html.find('>', at);
  if (tag_start == std::string_view::npos || tag_end == std::string_view::npos) return std::nullopt;
  const std::string_view tag = html.substr(tag_start, tag_end - tag_start);
  constexpr std::string_view kContent = "content=\"";
  const size_t value = tag.find(kContent);
  if (value == std::string_view::npos) return std::nullopt;
  const size_t value_start = value + kContent.size();
  const size_t value_end = tag.find('"', value_start);
  if (value_end == std::string_view::npos) return std::nullopt;
  return tag.substr(value_start, value_end - value_start);
}

std::optional<SemanticVersion> version_of_release(const nlohmann::ordered_json& release) {
  if (!release.is_string()) return std::nullopt;
  std::string_view text = release.get_ref<const std::string&>();
  if (text.starts_with(kReleasePrefix)) text.remove_prefix(kReleasePrefix.size());
  return parse_semantic_version(text);
}

}  // namespace

// Example: 2.34.9 is supported but does not save into draft; 2.35.0 does both.
bool n8n_supported(const SemanticVersion& version) { return version >= kOldestSupportedN8n; }

bool n8n_saves_into_draft(const SemanticVersion& version) { return version >= kDraftSavingN8n; }

std::optional<SemanticVersion> n8n_version_of_editor_page(std::string_view html) {
  const size_t at = html.find(kSentryMeta);
  if (at == std::string_view::npos) return std::nullopt;
  const auto content = content_of_tag(html, at);
  if (!content) return std::nullopt;
  // libsodium must be initialised before its functions are used; calling sodium_init again after a
  // success is harmless.
  if (sodium_init() < 0) return std::nullopt;
  const auto decoded = base64_decoded(*content);
  if (!decoded) return std::nullopt;
  nlohmann::ordered_json config;
  try {
    config = parse_untrusted_json(*decoded);
  } catch (const JsonTooDeep&) {
    return std::nullopt;
  }
  // `contains` is checked first, so the non-const operator[] below reads the field and inserts
  // nothing.
  if (!config.is_object() || !config.contains("release")) return std::nullopt;
  return version_of_release(config["release"]);
}

std::optional<SemanticVersion> n8n_version_of_settings(const nlohmann::ordered_json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const auto data = settings.find("data");
  if (data == settings.end() || !data->is_object()) return std::nullopt;
  const auto cli = data->find("versionCli");
  if (cli == data->end()) return std::nullopt;
  return version_of_release(*cli);
}

nlohmann::ordered_json n8n_version_json(const std::optional<SemanticVersion>& version) {
  // Without a version the reply has only the null field, with no "supported" or "savesIntoDraft".
  if (!version) return {{"version", nullptr}};
  return {{"version", version->text()},
          {"supported", n8n_supported(*version)},
          {"savesIntoDraft", n8n_saves_into_draft(*version)}};
}

}  // namespace tw
