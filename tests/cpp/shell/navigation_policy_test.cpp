/*
 * Pins the shell's decision for each URL, both for a navigation inside the main window and for a
 * request to open a new window. The table holds the outcomes together: scheme and host match
 * without regard to case, and the host must be exactly `app`. A `blob:` URL is allowed only when
 * it is wrapped around the packed origin, and the packed page never gets a new window. Web, mail
 * and phone addresses go to the system, and the remaining schemes are refused. `is_packed_page` is
 * checked separately for the exact page URL.
 */
#include "shell/window/navigation_policy.h"

#include <gtest/gtest.h>

using namespace tw::shell;

namespace {

// One table row: the URL, the expected action when the main window navigates to it, and the
// expected action when it asks for a new window.
struct Case {
  const char* url;
  NavigationAction same_window;
  NavigationAction new_window;
};

// Short names keep each table row on one line.
constexpr auto Allow = NavigationAction::Allow;
constexpr auto External = NavigationAction::OpenExternally;
constexpr auto Refuse = NavigationAction::Refuse;

TEST(NavigationPolicy, Table) {
  for (const Case& c : {
           // `app.evil` and `app@evil` show that a prefix of the host or user-info before `@` does
           // not pass for the `app` host.
           Case{"tokenwarden://app/index.html", Allow, Refuse},
           Case{"TOKENWARDEN://APP/index.html#top", Allow, Refuse},
           Case{"tokenwarden://app.evil/index.html", Refuse, Refuse},
           Case{"tokenwarden://app@evil/index.html", Refuse, Refuse},
           Case{"tokenwarden://other/", Refuse, Refuse},
           Case{"blob:tokenwarden://app/0b1c", Allow, Refuse},
           Case{"blob:http://127.0.0.1:5757/0b1c", Refuse, Refuse},
           // Local addresses are pages of other programs, the backend's own port too.
           Case{"http://127.0.0.1:5678/workflow/1", External, External},
           Case{"http://localhost/", External, External},
           Case{"HTTP://LOCALHOST:3000/", External, External},
           Case{"http://127.0.0.1.evil.example/", External, External},
           Case{"http://[::1]:8080/", External, External},
           Case{"https://n8n.example.com/workflow/7", External, External},
           Case{"mailto:ops@example.com", External, External},
           Case{"tel:+4930123", External, External},
           Case{"about:blank", Refuse, Refuse},
           Case{"data:text/html,hi", Refuse, Refuse},
           Case{"javascript:alert(1)", Refuse, Refuse},
           Case{"file:///etc/passwd", Refuse, Refuse},
           Case{"http://", Refuse, Refuse},
       }) {
    // The URL is streamed into each failure so a broken row names itself.
    EXPECT_EQ(navigation_action(c.url), c.same_window) << c.url;
    EXPECT_EQ(new_window_action(c.url), c.new_window) << c.url;
  }
}

TEST(NavigationPolicy, OnlyThePackedPageIsThePage) {
  EXPECT_TRUE(is_packed_page("tokenwarden://app/index.html"));
  // A URL without a path, a host that merely starts with `app`, an empty string and other schemes
  // are all rejected, so only the full packed page URL counts.
  for (const char* other : {"http://127.0.0.1:5757/index.html", "tokenwarden://app",
                            "tokenwarden://application/", "about:blank", "", "data:,x"}) {
    EXPECT_FALSE(is_packed_page(other)) << other;
  }
}

}  // namespace
