#include "shell/window/navigation_policy.h"

#include <gtest/gtest.h>

using namespace tw::shell;

namespace {

struct Case {
  const char* url;
  NavigationAction same_window;
  NavigationAction new_window;
};

constexpr auto Allow = NavigationAction::Allow;
constexpr auto External = NavigationAction::OpenExternally;
constexpr auto Refuse = NavigationAction::Refuse;

TEST(NavigationPolicy, Table) {
  for (const Case& c : {
           Case{"tokenwarden://app/index.html", Allow, Refuse},
           Case{"http://127.0.0.1:5678/workflow/1", Allow, External},
           Case{"http://localhost/", Allow, External},
           Case{"https://localhost:8443/x?y=1", Allow, External},
           Case{"HTTP://LOCALHOST:3000/", Allow, External},
           Case{"http://127.0.0.1.evil.example/", External, External},
           Case{"http://localhost.evil.example/", External, External},
           Case{"http://127.0.0.1@evil.example/", External, External},
           Case{"http://evil.example/?next=http://127.0.0.1/", External, External},
           Case{"http://[::1]:8080/", External, External},
           Case{"http://127.0.0.2/", External, External},
           Case{"https://n8n.example.com/workflow/7", External, External},
           Case{"mailto:ops@example.com", Allow, External},
           Case{"tel:+4930123", Allow, External},
           Case{"about:blank", Allow, Refuse},
           Case{"data:text/html,hi", Allow, Refuse},
           Case{"blob:tokenwarden://app/0b1c", Allow, Refuse},
           Case{"file:///etc/passwd", Allow, Refuse},
           Case{"http://", Refuse, External},
       }) {
    EXPECT_EQ(navigation_action(c.url), c.same_window) << c.url;
    EXPECT_EQ(new_window_action(c.url), c.new_window) << c.url;
  }
}

}  // namespace
