// Changing one value of a KDE settings file and keeping the rest as it was.
#include <gtest/gtest.h>

#include "platform/wayland/kwin_config.h"

namespace orbanel {
namespace {

TEST(KWinConfig, OneValueChangesAndTheRestStays) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"no file yet", "", "[Plugins]\nmyEnabled=true\n"},
      {"other groups only", "[Windows]\nFocusPolicy=ClickToFocus\n",
       "[Windows]\nFocusPolicy=ClickToFocus\n\n[Plugins]\nmyEnabled=true\n"},
      {"added at the end of its group, before the blank line", "[Plugins]\nblurEnabled=false\n\n[Windows]\nX=1\n",
       "[Plugins]\nblurEnabled=false\nmyEnabled=true\n\n[Windows]\nX=1\n"},
      {"an existing value is replaced in place", "[Plugins]\nmyEnabled = false\nzoomEnabled=true\n",
       "[Plugins]\nmyEnabled=true\nzoomEnabled=true\n"},
      {"the same key in another group is not ours", "[Other]\nmyEnabled=false\n[Plugins]\n",
       "[Other]\nmyEnabled=false\n[Plugins]\nmyEnabled=true\n"},
      {"a key that only starts like ours", "[Plugins]\nmyEnabledToo=false",
       "[Plugins]\nmyEnabledToo=false\nmyEnabled=true\n"},
      {"the last line without a line break", "[Windows]\nX=1", "[Windows]\nX=1\n\n[Plugins]\nmyEnabled=true\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_ini_value(c.before, "Plugins", "myEnabled", "true"), c.after);
  }
}

}  // namespace
}  // namespace orbanel
