#pragma once
// Which addresses the main window may show itself and which go to the system's
// default handler. Hosts are compared after parsing, never by text prefix.

#include <string_view>

namespace tw::shell {

enum class NavigationAction {
  Allow,           // the webview goes there
  OpenExternally,  // refused here, handed to the system opener
  Refuse,          // refused, nothing opened
};

// Same-window navigation: http(s) stays only on 127.0.0.1 or localhost (any port);
// every other http(s) host opens in the system browser; other schemes stay.
NavigationAction navigation_action(std::string_view url);

// A link that asks for a new window: http, https, mailto and tel addresses go to
// the system opener, anything else is refused. No window is ever opened.
NavigationAction new_window_action(std::string_view url);

}  // namespace tw::shell
