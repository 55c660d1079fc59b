#pragma once
// Which addresses the main window may show itself and which go to the system's
// default handler. Only the packed page stays in the window: any other page
// there would get the shell's bridge and with it the backend and its keys.

#include <string_view>

namespace tw::shell {

enum class NavigationAction {
  Allow,           // the webview goes there
  OpenExternally,  // refused here, handed to the system opener
  Refuse,          // refused, nothing opened
};

// Whether `url` is a file of the packed page (tokenwarden://app/...).
bool is_packed_page(std::string_view url);

// Same-window navigation: the packed page and its own blob: downloads stay;
// http, https, mailto and tel addresses, local ones too, go to the system
// opener; everything else (file:, data:, javascript:, about:, ...) is refused.
NavigationAction navigation_action(std::string_view url);

// A link that asks for a new window: http, https, mailto and tel addresses go to
// the system opener, anything else is refused. No window is ever opened.
NavigationAction new_window_action(std::string_view url);

}  // namespace tw::shell
