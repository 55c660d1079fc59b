/*
 * Drives WindowController with a fake shell, window and opener that record window actions in a
 * shared journal. Before attach every event is ignored; after it a close request hides, a
 * left-button release on the tray toggles visibility, and the show item or a second launch shows
 * and focuses. Only the app's own scheme may be navigated; other addresses are refused, and the
 * test expects only the http and mailto ones to reach the opener.
 */
#include "shell/window/window_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

using namespace tw::shell;
using namespace tw::shell::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Members are built in declaration order, so shell exists before controller takes it, and window
// refers to the shell's own fake window.
class WindowControllerTest : public ::testing::Test {
 protected:
  Journal journal;
  FakeWindowShell shell{journal};
  FakeOpener opener;
  WindowController controller{shell, opener};
  FakeMainWindow& window = shell.window;
};

TEST_F(WindowControllerTest, BeforeTheWindowExistsNothingHappens) {
  controller.on_second_instance();
  controller.on_tray_click({MouseButton::Left, ClickPhase::Release});
  controller.on_close_request();
  EXPECT_THAT(journal, IsEmpty());
}

TEST_F(WindowControllerTest, CloseOnlyHides) {
  controller.attach(window);
  controller.on_close_request();
  EXPECT_THAT(journal, ElementsAre("hide"));
}

TEST_F(WindowControllerTest, LeftReleaseTogglesAndOtherClicksDoNothing) {
  controller.attach(window);
  for (TrayClick ignored : {TrayClick{MouseButton::Right, ClickPhase::Release},
                            TrayClick{MouseButton::Middle, ClickPhase::Release},
                            TrayClick{MouseButton::Left, ClickPhase::Press},
                            TrayClick{MouseButton::Left, ClickPhase::DoublePress}}) {
    controller.on_tray_click(ignored);
  }
  EXPECT_THAT(journal, IsEmpty());

  controller.on_tray_click({MouseButton::Left, ClickPhase::Release});
  controller.on_tray_click({MouseButton::Left, ClickPhase::Release});
  // The window starts visible, so the first release hides it and the second shows and focuses it.
  EXPECT_THAT(journal, ElementsAre("hide", "show", "focus"));
}

TEST_F(WindowControllerTest, AFailedVisibilityQuestionShowsTheWindow) {
  controller.attach(window);
  // When the window cannot tell whether it is visible, the toggle treats it as hidden and shows
  // it.
  window.visibility_known = false;
  controller.on_tray_click({MouseButton::Left, ClickPhase::Release});
  EXPECT_THAT(journal, ElementsAre("show", "focus"));
}

TEST_F(WindowControllerTest, TrayMenuAndSecondLaunch) {
  controller.attach(window);
  window.visible = false;
  controller.on_tray_menu("show");
  controller.on_second_instance();
  controller.on_tray_menu("unknown");
  controller.on_tray_menu("quit");
  // The unknown item adds nothing; quit ends with an exit code of 0.
  EXPECT_THAT(journal, ElementsAre("show", "focus", "show", "focus", "exit 0"));
}

TEST_F(WindowControllerTest, ExternalAddressesGoToTheSystemOpener) {
  EXPECT_EQ(controller.on_navigation("tokenwarden://app/index.html"), NavigationDecision::Allow);
  EXPECT_EQ(controller.on_navigation("http://localhost:5678/"), NavigationDecision::Refuse);
  EXPECT_EQ(controller.on_navigation("mailto:a@b.example"), NavigationDecision::Refuse);
  EXPECT_EQ(controller.on_navigation("file:///etc/passwd"), NavigationDecision::Refuse);
  controller.on_new_window("http://localhost:5678/workflow/3");
  controller.on_new_window("javascript:alert(1)");
  EXPECT_THAT(opener.opened, ElementsAre("http://localhost:5678/", "mailto:a@b.example",
                                         "http://localhost:5678/workflow/3"));
}

}  // namespace
