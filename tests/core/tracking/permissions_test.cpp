#include "core/tracking/permissions.h"

#include <gtest/gtest.h>

#include "core/commands/commands.h"
#include "support/test_support.h"
#include "fakes/fake_platform.h"

namespace orbanel {
namespace {

TEST(Permissions, CommandsAnswerThePlatformAndOpenSettingsWhenRefused) {
  struct Case {
    bool allowed;
    int opened_per_request;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed);
    FakePlatform platform;
    platform.edit([&](FakePlatform::Script& s) { s.capture_allowed = c.allowed; });
    EXPECT_EQ(dispatch_sync(test::test_store(), platform, "get_permissions_status", Json::object()),
              Json({{"screen_recording", c.allowed}}));
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(dispatch_sync(test::test_store(), platform, "request_screen_recording_access", Json::object()),
                Json(c.allowed));
      EXPECT_EQ(platform.settings_opened, i * c.opened_per_request);
    }
    const int before = platform.settings_opened;
    EXPECT_EQ(dispatch_sync(test::test_store(), platform, "open_screen_recording_settings", Json::object()),
              Json(nullptr));
    EXPECT_EQ(platform.settings_opened, before + 1);
  }
}

}  // namespace
}  // namespace orbanel
