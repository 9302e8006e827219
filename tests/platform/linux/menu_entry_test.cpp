/*
 * Checks how the packaged desktop entry is rewritten for an install and registered under
 * XDG_DATA_HOME/applications. menu_entry is tested as a pure text transform on three inputs.
 * register_menu_entry is then driven through a first start, a repeat start and a moved install;
 * each step checks whether a write happened and that the registered Exec points at the current
 * install.
 */
#include "platform/linux/menu_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_session.h"

namespace orbanel {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;
using test::ScratchDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent directories first, so a packaged entry can be planted deep inside an install
// tree.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A minimal packaged entry with a bare program name in Exec and an icon name; menu_entry replaces
// both with absolute paths.
constexpr const char* kPackaged =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Orbanel Tracker\n"
    "Exec=orbanel_tracker\n"
    "Icon=com.vestrahold.tracker\n"
    "Terminal=false\n";

TEST(MenuEntry, PointsExecAndIconAtTheInstall) {
  struct Row {
    const char* name;
    std::string packaged;
    fs::path program;
    std::string want;
  };
  // Every row gets the same icon path, so rows differ only in their Exec handling and in where the
  // keys sit.
  const fs::path icon = "/home/ana/apps/orbanel/share/icons/hicolor/256x256/apps/com.vestrahold.tracker.png";
  const Row rows[] = {
      {"both keys replaced in place", kPackaged, "/home/ana/apps/orbanel/bin/orbanel_tracker",
       "[Desktop Entry]\nType=Application\nName=Orbanel Tracker\nExec=/home/ana/apps/orbanel/bin/orbanel_tracker\n"
       "Icon=" +
           icon.string() + "\nTerminal=false\n"},
      {"a path with a space is quoted", "[Desktop Entry]\nExec=orbanel_tracker\nIcon=x\n",
       "/home/ana/My Apps/orbanel/bin/orbanel_tracker",
       "[Desktop Entry]\nExec=\"/home/ana/My Apps/orbanel/bin/orbanel_tracker\"\nIcon=" + icon.string() + "\n"},
      {"missing keys are added to the main group, other groups stay",
       "[Desktop Entry]\nName=T\n[Desktop Action new]\nExec=other\n", "/a/bin/orbanel_tracker",
       "[Desktop Entry]\nName=T\nExec=/a/bin/orbanel_tracker\nIcon=" + icon.string() +
           "\n[Desktop Action new]\nExec=other\n"},
  };
  // SCOPED_TRACE tags any failure with the row's name, since all rows share one test.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(menu_entry(row.packaged, row.program, icon), row.want);
  }
}

TEST(MenuEntry, RegistersOnceAndAgainWhenTheInstallMoves) {
  ScratchDir dir;
  EnvGuard env;
  env.set("HOME", dir.path().c_str());
  env.set("XDG_DATA_HOME", (dir.path() / "data").c_str());
  // The expected location under the overridden XDG_DATA_HOME; menu_entry_file must report exactly
  // this.
  const fs::path registered = dir.path() / "data/applications/com.vestrahold.tracker.desktop";
  auto file = menu_entry_file();
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, registered);

  const fs::path root = dir.path() / "apps/orbanel";
  // The install has no packaged entry under share/applications yet, so registration fails and
  // names the missing file.
  auto missing = register_menu_entry(root, root / "bin/orbanel_tracker");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "menu entry: the install has no " + (root / "share/applications/com.vestrahold.tracker.desktop").string());

  write_file(root / "share/applications/com.vestrahold.tracker.desktop", kPackaged);
  struct Step {
    const char* name;
    fs::path root;
    bool writes;
  };
  // A second start at the same root finds the registered entry current and reports no write. After
  // the move Exec differs, so it writes again.
  const Step steps[] = {{"first start", root, true},
                        {"next start", root, false},
                        {"the install moved", dir.path() / "elsewhere/orbanel", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The moved install is a one-time recursive copy of the original tree, packaged entry
    // included.
    if (step.root != root && !fs::exists(step.root)) {
      fs::create_directories(step.root.parent_path());
      fs::copy(root, step.root, fs::copy_options::recursive);
    }
    auto wrote = register_menu_entry(step.root, step.root / "bin/orbanel_tracker");
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_EQ(*wrote, step.writes);
    // Exec is matched between newlines, so a path that merely begins with the expected one cannot
    // pass.
    EXPECT_NE(read_file(registered).find("\nExec=" + (step.root / "bin/orbanel_tracker").string() + "\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace orbanel
