#pragma once
// Serves the packed page under tokenwarden://app/ with its type and security policy.

#include <webkit2/webkit2.h>

namespace tw::shell {

void register_asset_scheme(WebKitWebContext* context);

}  // namespace tw::shell
