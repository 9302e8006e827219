// The tracker's settings file: one JSON object, written atomically, broken files kept aside.
#include "shell/tracker/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/files.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using test::read_file;
using test::TempDir;

// Truncates the file and writes the text as given, with no newline added, to plant contents the
// store did not write itself.
void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(SettingsStore, KeepsValuesOfAnyJsonKindAndDeletesThem) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  // A key that is absent, even with no settings file at all, reads as a successful null rather
  // than an error.
  EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);  // no file yet
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://example.test"));
  ASSERT_TRUE(settings_set(store, "list", Json::array({1, "two", nullptr})));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://example.test");
  EXPECT_EQ(settings_get(store, "list").value(), Json::array({1, "two", nullptr}));
  ASSERT_TRUE(settings_delete(store, "apiUrl"));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);
  // The file itself is one plain JSON object, readable by anything.
  EXPECT_EQ(Json::parse(read_file(dir.path() / "tracker-settings.json")), (Json{{"list", {1, "two", nullptr}}}));
  // Counting the folder's entries: exactly one means only the settings file remains after the
  // atomic saves.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary files left";
}

TEST(SettingsStore, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://old.test"));
  const std::string before = read_file(store.file);

  // The crash must be a real process ending, so a forked child runs the save and dies inside it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The new content is written and synced, and the process dies before the rename.
    (void)write_file_atomically(store.file, R"({"apiUrl": "https://new.test"})", [] { _exit(0); });
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(read_file(store.file), before);
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://old.test");
  // The leftover temporary file does not disturb later saves.
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://next.test"));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://next.test");
}

TEST(SettingsStore, FileThatIsNotJsonReadsEmptyAndIsKeptAsBadOnTheNextSave) {
  // Unparseable text, an array, a string, and an object holding test::nested_json(100'000): each
  // reads as empty and is moved aside on save.
  for (std::string broken : {std::string("{not json"), std::string("[1, 2, 3]"), std::string("\"text\""),
                             "{\"apiUrl\":" + test::nested_json(100'000) + "}"}) {
    SCOPED_TRACE(broken);
    TempDir dir;
    auto store = settings_store_in(dir.path());
    write_text(store.file, broken);
    EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);
    ASSERT_TRUE(settings_set(store, "apiUrl", "https://x.test"));
    EXPECT_EQ(Json::parse(read_file(store.file)), (Json{{"apiUrl", "https://x.test"}}));
    // The moved file keeps the exact broken bytes, so nothing that was in it is lost.
    EXPECT_EQ(read_file(dir.path() / "tracker-settings.json.bad"), broken);
  }
}

TEST(SettingsStore, EveryBrokenFileIsKeptNoneReplacesAnEarlierOne) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  const std::string broken[] = {"{first", "{second", "{third"};
  for (const auto& text : broken) {
    write_text(store.file, text);
    ASSERT_TRUE(settings_set(store, "apiUrl", "https://x.test"));
  }
  // The first broken file takes the .bad name and later ones get .bad.1, .bad.2, so a second
  // breakage never overwrites the first.
  EXPECT_EQ(read_file(dir.path() / "tracker-settings.json.bad"), broken[0]);
  EXPECT_EQ(read_file(dir.path() / "tracker-settings.json.bad.1"), broken[1]);
  EXPECT_EQ(read_file(dir.path() / "tracker-settings.json.bad.2"), broken[2]);
}

TEST(SettingsStore, UnreadableFileIsAnErrorAndIsNeverOverwritten) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  // A directory at the file's path makes reading fail, unlike a missing file, which reads as null.
  std::filesystem::create_directory(store.file);  // exists, but cannot be read as a file
  auto got = settings_get(store, "apiUrl");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("settings: cannot read ")) << got.error();
  // Saving refuses when the current file cannot be read, and the directory is still there
  // afterwards.
  EXPECT_FALSE(settings_set(store, "apiUrl", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(store.file));
}

}  // namespace
}  // namespace orbanel
