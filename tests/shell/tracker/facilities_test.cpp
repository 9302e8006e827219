// The shell's facilities that talk to the platform: whether the desktop's windows can be read,
// and installing the add-on that reads them.
#include "shell/tracker/facilities.h"

#include <gtest/gtest.h>

#include "bridge_call.h"
#include "fakes/fake_platform.h"

namespace orbanel {
namespace {

using test::call;

TEST(WindowAccessFacility, TellsThePageWhetherWindowsCanBeReadAndInstallsTheAddOn) {
  FakePlatform fake;
  const Bridge bridge(nullptr, fake);
  fake.edit([](auto& s) {
    s.window_access = {WindowAccess::needs_install, "gnome"};
    s.window_access_after_install = {WindowAccess::waiting, "gnome"};
    s.install_error = "GNOME Shell does not answer: timeout";
  });
  EXPECT_EQ(call(bridge, "shell:window_access_get"), (Json{{"access", "needs_install"}, {"desktop", "gnome"}}));
  EXPECT_EQ(call(bridge, "shell:window_access_install"),
            CommandResult(std::unexpected(std::string("window_access: GNOME Shell does not answer: timeout"))));
  fake.edit([](auto& s) { s.install_error.reset(); });
  EXPECT_EQ(call(bridge, "shell:window_access_install"), Json(nullptr));
  EXPECT_EQ(call(bridge, "shell:window_access_get"), (Json{{"access", "waiting"}, {"desktop", "gnome"}}));
  EXPECT_EQ(fake.reporter_installs, 2);
}

}  // namespace
}  // namespace orbanel
