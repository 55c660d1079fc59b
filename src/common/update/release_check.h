#pragma once
// Fetching the release manifest, shared by the shell's updater and the service's
// update status.

#include <functional>

#include "common/http_client.h"
#include "common/update/release_manifest.h"
#include "common/update/update_settings.h"

namespace tw {

// A request for update traffic: HTTPS only, redirects included, trusting the
// settings' certificate authority when one is set. `keep_going` is asked about
// once a second and ends the transfer when it answers false.
HttpRequest update_request(const UpdateSettings& settings, std::string url,
                           std::function<bool()> keep_going);

// Throws std::runtime_error when the endpoint cannot be reached, answers with an
// error status or serves no valid manifest.
ReleaseManifest fetch_release_manifest(HttpClient& http, const UpdateSettings& settings,
                                       std::function<bool()> keep_going);

}  // namespace tw
