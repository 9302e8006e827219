/*
 * Tests newest_release, which reads a directory of per-version JSON descriptions and offers the
 * highest version above the caller's that fits the caller's platform, completing each archive's
 * address and signature on the way. Unreadable or version-less descriptions and non-.json files
 * are passed over rather than failing the call. A missing directory is an error. plain_file_name
 * decides which names may be served from that directory.
 */
#include "releases.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

namespace orbanel::server {
namespace {

// Every row reads the same directory. The broken, version-less and .txt files never make the call
// fail, and 0.9.0.txt is never offered even though its version is the highest, so only .json names
// count. In the aarch64 row, 0.4.0 lists only linux-x86_64 and is skipped, while 0.3.0, which has
// no platforms entry, is offered.
TEST(NewestRelease, OffersTheHighestNewerDescriptionForTheCallersPlatform) {
  test::TempDir dir;
  // The temporary stream is closed at the end of the statement, so each file is complete before
  // newest_release reads the directory.
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir.path() / name) << text; };
  write("0.3.0.json", R"({"version":"0.3.0","notes":"three"})");
  write("0.4.0.json", R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"u"}}})");
  write("0.5.0-beta.json", R"({"version":"0.5.0-beta","platforms":{"darwin-aarch64":{"url":"u"}}})");
  write("broken.json", "{");
  write("no-version.json", R"({"notes":"x"})");
  write("0.9.0.txt", R"({"version":"0.9.0"})");

  struct Row {
    const char* name;
    const char* target;
    const char* arch;
    const char* current;
    std::optional<std::string> offered;
  };
  const Row rows[] = {
      {"linux gets its platform's newest", "linux", "x86_64", "0.2.2", "0.4.0"},
      {"another platform skips what does not list it", "linux", "aarch64", "0.2.2", "0.3.0"},
      {"a pre-release is offered to its platform", "darwin", "aarch64", "0.4.0", "0.5.0-beta"},
      {"nothing newer", "linux", "x86_64", "0.4.0", std::nullopt},
      {"newer than everything", "linux", "x86_64", "1.0.0", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The result has two layers: the outer one fails only on a directory error, and the inner
    // optional is empty when nothing newer fits.
    auto r = newest_release(dir.path(), row.target, row.arch, row.current);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->has_value(), row.offered.has_value());
    if (row.offered) {
      EXPECT_EQ((**r)["version"], *row.offered);
    }
  }
  // A missing directory is an error, not an empty offer.
  EXPECT_FALSE(newest_release(dir.path() / "missing", "linux", "x86_64", "0.1.0"));
}

// A relative url is prefixed with the server's releases path. An absolute one is kept as written.
// A given signature is kept. One is added only from a matching file, and pub_date passes through
// unchanged.
TEST(NewestRelease, FillsInTheArchiveAddressAndItsSignatureFile) {
  test::TempDir dir;
  std::ofstream(dir.path() / "0.5.0.json")
      << R"({"version":"0.5.0","notes":"n","pub_date":"2026-12-01T10:00:00Z","platforms":{)"
         R"("linux-x86_64":{"url":"orbanel-tracker-0.5.0-linux-x86_64.tar.gz"},)"
         R"("linux-aarch64":{"url":"a.tar.gz","signature":"given"},)"
         R"("darwin-aarch64":{"url":"https://cdn.example/b.tar.gz"}}})";
  // The signature file is named after the archive plus .minisig, and the expected signature value
  // below is derived from this file's whole text.
  std::ofstream(dir.path() / "orbanel-tracker-0.5.0-linux-x86_64.tar.gz.minisig") << "untrusted comment: x\nsig\n";
  auto r = newest_release(dir.path(), "linux", "x86_64", "0.4.0");
  ASSERT_TRUE(r && *r);
  const Json& platforms = (**r)["platforms"];
  EXPECT_EQ(platforms["linux-x86_64"], (Json{{"url", "/api/releases/orbanel-tracker-0.5.0-linux-x86_64.tar.gz"},
                                             {"signature", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKc2lnCg=="}}));
  EXPECT_EQ(platforms["linux-aarch64"], (Json{{"url", "/api/releases/a.tar.gz"}, {"signature", "given"}}));
  EXPECT_EQ(platforms["darwin-aarch64"], (Json{{"url", "https://cdn.example/b.tar.gz"}}));
  EXPECT_EQ((**r)["pub_date"], "2026-12-01T10:00:00Z");
}

// The accepted names mix letters, digits, dots, underscores, hyphens and plus. The refused ones
// are empty, start with a dot, hold either slash, a percent escape or a space.
TEST(ReleaseFiles, OnlyPlainNamesInsideTheDirectory) {
  for (const char* ok : {"orbanel-tracker_0.4.0_x86_64.tar.gz", "0.4.0.json", "a+b.sig"})
    EXPECT_TRUE(plain_file_name(ok)) << ok;
  for (const char* bad : {"", ".hidden", "../secret", "a/b", "a\\b", "%2e%2e", "a b"}) {
    EXPECT_FALSE(plain_file_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace orbanel::server
