/*
 * Parses the release manifest JSON into a ReleaseManifest. It requires a semantic version, plus a
 * url and a signature for this platform; notes and a publication date are optional. Any
 * std::runtime_error raised while reading the fields is rethrown with a "release manifest: "
 * prefix.
 */
#include "common/update/release_manifest.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tw {
namespace {

using nlohmann::json;

// A missing key and a null both count as absent; any other value that is not a string throws
// instead of being ignored.
std::optional<std::string> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

std::string required_text(const json& object, const char* key) {
  auto text = optional_text(object, key);
  // An empty string counts as missing, so "url": "" is refused.
  if (!text || text->empty()) throw std::runtime_error(std::string("no \"") + key + "\"");
  return *text;
}

}  // namespace

ReleaseManifest parse_release_manifest(std::string_view text) {
  // Without exceptions, malformed text yields a discarded value, which is not an object and so
  // fails the check below.
  const json manifest = json::parse(text, nullptr, false);
  if (!manifest.is_object()) throw std::runtime_error("the release manifest is not a JSON object");
  try {
    ReleaseManifest release;
    const std::string version = required_text(manifest, "version");
    auto parsed = parse_semantic_version(version);
    if (!parsed) throw std::runtime_error("\"" + version + "\" is not a semantic version");
    release.version = *parsed;
    release.notes = optional_text(manifest, "notes");
    release.pub_date = optional_text(manifest, "pub_date");
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object() ||
        !platforms->contains(kUpdatePlatform) || !(*platforms)[kUpdatePlatform].is_object()) {
      throw std::runtime_error(std::string("no \"") + kUpdatePlatform + "\" platform");
    }
    const json& platform = (*platforms)[kUpdatePlatform];
    release.url = required_text(platform, "url");
    release.signature = required_text(platform, "signature");
    return release;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("release manifest: ") + e.what());
  }
}

}  // namespace tw
