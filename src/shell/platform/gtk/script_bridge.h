#pragma once
// The page-to-shell bridge: a script message handler with reply, so the page's
// window.webkit.messageHandlers.tokenwarden.postMessage({cmd, ...}) returns a
// Promise settled by the shell.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/platform/main_window.h"

namespace tw::shell {

using BridgeMessageHandler =
    std::function<void(const std::string& message_json, std::unique_ptr<BridgeReply> reply)>;

// `handler` must outlive the content manager.
void install_script_bridge(WebKitUserContentManager* manager, const char* name,
                           BridgeMessageHandler* handler);

}  // namespace tw::shell
