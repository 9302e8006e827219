// Release version texts and their order, as the update check and the agency server both read them.
#include "core/updater/versions.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbanel {
namespace {

// Each row is compared once: a null order means compare_versions rejects the pair, and otherwise
// -1, 0 or 1 says whether a sorts before, equal to or after b.
TEST(ReleaseVersions, OrderNumericallyWithPreReleasesFirst) {
  struct Row {
    const char* name;
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  const Row rows[] = {
      {"numeric, not textual", "1.2.10", "1.2.9", 1},
      {"equal", "0.2.2", "0.2.2", 0},
      {"missing parts are zero", "1.0", "1.0.0", 0},
      {"a leading v and build metadata are ignored", "v1.0.0+build.7", "1.0.0", 0},
      {"a pre-release comes before its release", "1.0.0-beta.2", "1.0.0", -1},
      {"pre-releases by text", "1.0.0-alpha", "1.0.0-beta", -1},
      {"older", "0.2.2", "0.10.0", -1},
      {"not a version", "latest", "1.0.0", std::nullopt},
      {"an empty part", "1..2", "1.0.0", std::nullopt},
      {"an empty pre-release", "1.0.0-", "1.0.0", std::nullopt},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE tags any failure with the row's name, since every row shares the one EXPECT
    // below.
    SCOPED_TRACE(row.name);
    // EXPECT rather than ASSERT, so one bad row still lets the remaining rows run.
    EXPECT_EQ(compare_versions(row.a, row.b), row.order);
  }
}

}  // namespace
}  // namespace orbanel
