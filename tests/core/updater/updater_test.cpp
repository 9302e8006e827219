#include "core/updater/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "core/updater/minisign.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace orbanel {
namespace {
namespace fs = std::filesystem;
using test::read_file;

void write_text(const fs::path& file, std::string_view text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, perms);
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A throw-away key pair made by the minisign tool.
struct Keys {
  fs::path secret, public_file;
  std::string public_base64;  // as the configuration carries it
};

Keys make_keys(const fs::path& dir) {
  Keys k{dir / "key.sec", dir / "key.pub", {}};
  EXPECT_EQ(run("minisign -G -W -p " + quoted(k.public_file) + " -s " + quoted(k.secret)), 0);
  k.public_base64 = base64_encode(read_file(k.public_file));
  return k;
}

// Signs `file` with `keys` and the given trusted comment; the Base64 of the signature file.
std::string sign(const Keys& keys, const fs::path& file, const std::string& comment, bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  fs::remove(sig);
  EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(keys.secret) + " -m " +
                quoted(file) + " -x " + quoted(sig) + " -t '" + comment + "'"),
            0);
  return base64_encode(read_file(sig));
}

struct Entry {
  std::string name;
  char type;         // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link
  std::string data;  // a file's bytes or a link's target
};

// A .tar.gz written with libarchive, so entries can be anything a hostile archive holds.
void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.type == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (e.type == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.data.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (e.type == 'h') {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.data.c_str());
      archive_entry_set_perm(entry, 0644);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.name.starts_with("bin/") ? 0755 : 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, entry);
    if (e.type == 'f') archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<Entry> release_entries(const std::string& version) {
  return {{"bin", 'd', ""},
          {"bin/orbanel_tracker", 'f', "#!/bin/sh\necho " + version + "\n"},
          {"bin/orbanel_window", 'f', "window " + version},
          {"share/orbanel-tracker/self-updating", 'f', ""},
          {"share/applications/orbanel-tracker.desktop", 'f', "[Desktop Entry]\n"}};
}

// Everything under `dir`, by relative path: a file's bytes and mode, a link's target.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      files[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[rel] = std::to_string(static_cast<int>(fs::status(e.path()).permissions())) + ":" + read_file(e.path());
    } else {
      files[rel] = "dir";
    }
  }
  return files;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An install of version 0.2.0 in <dir>/apps/orbanel, and a server that offers what a case sets.
struct UpdaterTest : ::testing::Test {
  test::TempDir dir;
  Keys keys = make_keys(dir.path());
  fs::path apps = dir.path() / "apps";
  fs::path root = apps / "orbanel";
  fs::path releases = dir.path() / "releases";
  test::TestServer server;
  std::string description;  // what the endpoint answers with 200; empty: 204
  int description_status = 200;
  UpdaterConfig config;

  void SetUp() override {
    for (const Entry& e : release_entries("0.2.0")) {
      if (e.type == 'd') fs::create_directories(root / e.name);
      else
        write_text(root / e.name, e.data,
                   e.name.starts_with("bin/") ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_directories(releases);
    config.endpoint = server.base_url() + "/api/updater/{{target}}/{{arch}}/{{current_version}}";
    config.public_key = keys.public_base64;
    config.current_version = "0.2.0";
    server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (req.path.starts_with("/api/updater/")) {
        if (description.empty()) {
          res.status = 204;
        } else {
          res.status = description_status;
          res.set_content(description, "application/json");
        }
        return;
      }
      const fs::path file = releases / req.path.substr(req.path.rfind('/') + 1);
      if (!fs::exists(file)) {
        res.status = 404;
        return;
      }
      res.set_content(read_file(file), "application/octet-stream");
    });
  }

  InstallLayout layout() const { return InstallLayout{root, "orbanel_tracker"}; }

  // A release in the server's folder: its archive, signed with the given comment, and the
  // description offering it as `offered`.
  void publish(const std::string& offered, const std::vector<Entry>& entries, const std::string& comment,
               const Keys* with = nullptr, bool legacy = false, const std::string& file = "orbanel-tracker.tar.gz") {
    write_archive(releases / file, entries);
    const std::string signature = sign(with ? *with : keys, releases / file, comment, legacy);
    description = Json{{"version", offered},
                       {"notes", "fixes"},
                       {"pub_date", "2026-12-01T10:00:00Z"},
                       {"platforms", {{"linux-x86_64", {{"url", "/api/releases/" + file}, {"signature", signature}}}}}}
                      .dump();
  }

  Result<void> check_and_install() {
    auto offer = check_for_update(config);
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return std::unexpected(std::string("no update"));
    return install_update(config, **offer, layout(), {});
  }
};

TEST_F(UpdaterTest, InstallsASignedNewerReleaseAndKeepsThePreviousUntilConfirmed) {
  publish("0.3.0", release_entries("0.3.0"), "timestamp:1 file:orbanel-tracker.tar.gz version:0.3.0");
  const auto before = snapshot(root);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto offer = check_for_update(config);
  ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error());
  EXPECT_EQ((*offer)->version, "0.3.0");
  EXPECT_EQ((*offer)->notes, "fixes");
  EXPECT_EQ((*offer)->url, server.base_url() + "/api/releases/orbanel-tracker.tar.gz");
  auto installed = install_update(config, **offer, layout(),
                                  [&](std::uint64_t got, std::uint64_t total) { progress.emplace_back(got, total); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(root / "bin/orbanel_tracker"), "#!/bin/sh\necho 0.3.0\n");
  EXPECT_EQ(::access((root / "bin/orbanel_tracker").c_str(), X_OK), 0);
  EXPECT_EQ(snapshot(previous_install_dir(layout())), before);
  ASSERT_FALSE(progress.empty());
  const auto archive_size = fs::file_size(releases / "orbanel-tracker.tar.gz");
  EXPECT_EQ(progress.back(), std::make_pair(archive_size, archive_size));
  EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel", "orbanel.previous"}));

  confirm_update(layout());
  EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel"}));
}

TEST_F(UpdaterTest, NoUpdateWhenTheServerHasNothingNewer) {
  struct Row {
    const char* name;
    std::string description;  // empty: 204
  };
  const Row rows[] = {
      {"204 No Content", ""},
      {"the same version", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"/a.tar.gz","signature":"x"}}})"},
      {"an older version", R"({"version":"0.1.9","platforms":{"linux-x86_64":{"url":"/a.tar.gz","signature":"x"}}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    description = row.description;
    auto offer = check_for_update(config);
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(offer->has_value());
  }
  EXPECT_EQ(server.requests().back().path, "/api/updater/linux/x86_64/0.2.0");
}

TEST_F(UpdaterTest, RefusalsLeaveTheRunningInstallUntouched) {
  const Keys other = make_keys(dir.path() / ".." / (dir.path().filename().string() + "-other"));
  struct Row {
    const char* name;
    std::function<void(UpdaterTest&)> arrange;
    std::string refusal;
  };
  const std::string good = "timestamp:1 file:orbanel-tracker.tar.gz version:0.3.0";
  const Row rows[] = {
      {"tampered archive",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         std::ofstream(t.releases / "orbanel-tracker.tar.gz", std::ios::app) << "x";
       },
       "update: the file does not match its signature"},
      {"signed by another key", [&](UpdaterTest& t) { t.publish("0.3.0", release_entries("0.3.0"), good, &other); },
       "update: the signature was made with another key"},
      {"legacy signature", [&](UpdaterTest& t) { t.publish("0.3.0", release_entries("0.3.0"), good, nullptr, true); },
       "update: the signature is of the legacy kind, not prehashed"},
      {"trusted comment changed after signing",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         Json j = Json::parse(t.description);
         std::string& sig = j["platforms"]["linux-x86_64"]["signature"].get_ref<std::string&>();
         std::string text = *base64_decode(sig);
         text.replace(text.find("timestamp:1"), 11, "timestamp:2");
         sig = base64_encode(text);
         t.description = j.dump();
       },
       "update: the trusted comment does not match its signature"},
      {"trusted comment names another version",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), "timestamp:1 file:orbanel-tracker.tar.gz version:0.4.0");
       },
       "update: the signature is for version \"0.4.0\", not \"0.3.0\""},
      {"trusted comment names another file",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), "timestamp:1 file:other.tar.gz version:0.3.0");
       },
       "update: the signature is for the file \"other.tar.gz\", not \"orbanel-tracker.tar.gz\""},
      {"an older release, genuinely signed, offered as newer",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.1.0"), "timestamp:1 file:orbanel-tracker.tar.gz version:0.1.0");
       },
       "update: the signature is for version \"0.1.0\", not \"0.3.0\""},
      {"oversized download",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         t.config.size_limit = 100;
       },
       "update: the download is larger than the limit of 100 bytes"},
      {"oversized download without an announced length",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         t.config.size_limit = 100;
         t.server.set_handler([&t](const httplib::Request& req, httplib::Response& res) {
           if (req.path.starts_with("/api/updater/")) return res.set_content(t.description, "application/json");
           res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
             if (offset >= 1000) {
               sink.done();
               return true;
             }
             sink.write(std::string(64, 'x').data(), 64);
             return true;
           });
         });
       },
       "update: the download is larger than the limit of 100 bytes"},
      {"truncated download",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         t.server.set_handler([&t](const httplib::Request& req, httplib::Response& res) {
           if (req.path.starts_with("/api/updater/")) return res.set_content(t.description, "application/json");
           // Announces 1000 bytes, sends 10 and hangs up.
           res.set_content_provider(1000, "application/octet-stream",
                                    [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      sink.write("0123456789", 10);
                                      return true;
                                    });
         });
       },
       "update: the download ended after 10 of 1000 bytes"},
      {"an entry climbing out",
       [&](UpdaterTest& t) {
         auto entries = release_entries("0.3.0");
         entries.push_back({"bin/../../escaped", 'f', "x"});
         t.publish("0.3.0", entries, good);
       },
       "update: the archive entry \"bin/../../escaped\" leaves its directory"},
      {"an absolute entry",
       [&](UpdaterTest& t) {
         auto entries = release_entries("0.3.0");
         entries.push_back({(t.dir.path() / "escaped").string(), 'f', "x"});
         t.publish("0.3.0", entries, good);
       },
       "update: the archive entry \"" + (dir.path() / "escaped").string() + "\" leaves its directory"},
      {"a link pointing out",
       [&](UpdaterTest& t) {
         auto entries = release_entries("0.3.0");
         entries.push_back({"share/out", 'l', "../../.."});
         t.publish("0.3.0", entries, good);
       },
       "update: the archive entry \"share/out\" links outside its directory"},
      {"a hard link to a file outside",
       [&](UpdaterTest& t) {
         auto entries = release_entries("0.3.0");
         entries.push_back({"share/passwd", 'h', "/etc/passwd"});
         t.publish("0.3.0", entries, good);
       },
       "update: the archive entry \"share/passwd\" links outside its directory"},
      {"an archive without the program",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", {{"share/orbanel-tracker/self-updating", 'f', ""}}, good);
       },
       "update: the archive holds no program bin/orbanel_tracker"},
      {"server error on the check",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         t.description_status = 500;
       },
       "update: the server answered 500 Internal Server Error"},
      {"server error on the download",
       [&](UpdaterTest& t) {
         t.publish("0.3.0", release_entries("0.3.0"), good);
         fs::remove(t.releases / "orbanel-tracker.tar.gz");
       },
       "update: the download answered 404 Not Found"},
  };
  const auto before = snapshot(root);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    description_status = 200;
    config.size_limit = UpdaterConfig{}.size_limit;
    SetUp();  // the server's usual handler and a fresh release folder
    fs::remove_all(releases);
    fs::create_directories(releases);
    row.arrange(*this);
    auto r = check_and_install();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.refusal);
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel"}));
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
  }
  fs::remove_all(other.secret.parent_path());
}

TEST_F(UpdaterTest, ASignedReleaseNotNewerThanTheRunningOneIsRefused) {
  // A description that names the old version honestly is no offer at all; one handed in
  // anyway is refused on the signed version.
  publish("0.1.0", release_entries("0.1.0"), "timestamp:1 file:orbanel-tracker.tar.gz version:0.1.0");
  UpdaterConfig older = config;
  older.current_version = "0.0.1";
  auto offer = read_release_description(older, description);
  ASSERT_TRUE(offer && *offer);
  auto r = install_update(config, **offer, layout(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "update: the signed version 0.1.0 is not newer than the running 0.2.0");
  EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel"}));
}

TEST_F(UpdaterTest, OnlyAWritableReleaseInstallIsUpdated) {
  auto mine = install_layout(root / "bin/orbanel_tracker");
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(mine->root, root);

  auto build_tree = install_layout(dir.path() / "build/orbanel_tracker");
  ASSERT_FALSE(build_tree);
  EXPECT_EQ(build_tree.error(),
            "update: this copy (" + (dir.path() / "build/orbanel_tracker").string() +
                ") was not installed from a release archive; updates come from the package manager");

  // A system package: the install belongs to another user (or cannot be written).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(apps, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto packaged = install_layout(root / "bin/orbanel_tracker");
  fs::permissions(apps, fs::perms::owner_all);
  ASSERT_FALSE(packaged);
  EXPECT_EQ(packaged.error(), "update: " + root.string() + " cannot be written; updates come from the package manager");
}

TEST_F(UpdaterTest, AnInstallWithThePackageMarkIsThePackageManagers) {
  // Writable and even carrying the release mark: the package's mark still wins.
  ASSERT_TRUE(install_layout(root / "bin/orbanel_tracker"));
  EXPECT_FALSE(package_install(root / "bin/orbanel_tracker"));
  write_text(root / kPackageMarker, "installed by a package\n");
  EXPECT_TRUE(package_install(root / "bin/orbanel_tracker"));
  auto packaged = install_layout(root / "bin/orbanel_tracker");
  ASSERT_FALSE(packaged);
  EXPECT_EQ(packaged.error(), "update: this copy (" + (root / "bin/orbanel_tracker").string() +
                                  ") belongs to a system package; updates come from the package manager");
  // The mark counts only where a program's own install has it.
  EXPECT_FALSE(package_install(root / "lib/orbanel_tracker"));
}

TEST_F(UpdaterTest, ANewVersionThatEndsBeforeConfirmingIsRolledBack) {
  publish("0.3.0", release_entries("0.3.0"), "timestamp:1 file:orbanel-tracker.tar.gz version:0.3.0");
  const auto before = snapshot(root);
  ASSERT_TRUE(check_and_install());

  struct Row {
    const char* name;
    bool confirms;  // the child confirms the update before it ends
    bool kept;      // the new version stays in place
  };
  const Row rows[] = {{"ends without confirming", false, false}, {"confirms, then ends", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.confirms) {
      ASSERT_TRUE(fs::exists(previous_install_dir(layout())));
    }
    // The stand-in for the new version: a process that confirms (removes the previous install,
    // as the program does once started) or not, then ends.
    const std::string script = row.confirms ? "sleep 0.3; rm -rf " + quoted(previous_install_dir(layout())) + "; exit 1"
                                            : std::string("sleep 0.3; exit 1");
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    auto watched = watch_new_version(child, layout(), std::chrono::seconds(20));
    ASSERT_TRUE(watched) << watched.error();
    EXPECT_EQ(*watched, row.kept);
    int status = 0;
    waitpid(child, &status, 0);
    if (!row.kept) {
      EXPECT_EQ(snapshot(root), before);
      EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel"}));
      EXPECT_EQ(failed_version(layout()), "");
      remember_failed_version(layout(), "0.3.0");
      EXPECT_EQ(failed_version(layout()), "0.3.0");
      fs::remove(apps / "orbanel.failed-version");
      // Install again for the next row.
      ASSERT_TRUE(check_and_install());
    }
  }
  EXPECT_EQ(read_file(root / "bin/orbanel_tracker"), "#!/bin/sh\necho 0.3.0\n");
  EXPECT_EQ(names_in(apps), (std::vector<std::string>{"orbanel"}));
}

TEST_F(UpdaterTest, TheNewInstallKeepsTheFolderModeAndItsUpdaterSettings) {
  // The program runs with umask 077; the install was made 755 so others may start it.
  const ::mode_t old_umask = ::umask(077);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string settings = R"({"publicKey": ")" + keys.public_base64 + R"(", "endpoint": "https://u.example/x"})";
  write_text(root / kUpdaterSettingsFile, settings);

  struct Row {
    const char* name;
    std::string brought;  // the release's own settings; empty: none
    std::string kept;
  };
  const std::string release_settings = R"({"publicKey": ")" + keys.public_base64 +
                                       R"(", "endpoint": "https://v.example/x"})";
  const Row rows[] = {{"a release without settings keeps the install's", "", settings},
                      {"a release with settings brings its own", release_settings, release_settings}};
  std::string version = "0.2.0";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    version[2] = static_cast<char>(version[2] + 1);
    auto entries = release_entries(version);
    if (!row.brought.empty()) entries.push_back({kUpdaterSettingsFile, 'f', row.brought});
    publish(version, entries, "timestamp:1 file:orbanel-tracker.tar.gz version:" + version);
    auto installed = check_and_install();
    ASSERT_TRUE(installed) << installed.error();
    confirm_update(layout());
    config.current_version = version;
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::mask, fs::perms(0755));
    EXPECT_EQ(read_file(root / kUpdaterSettingsFile), row.kept);
  }
  ::umask(old_umask);
}

TEST_F(UpdaterTest, AnInstallsUpdaterSettingsAreUsedOnlyWhenSound) {
  const fs::path file = root / kUpdaterSettingsFile;
  const UpdaterSettings built_in{"https://built.in/api/updater/{{target}}/{{arch}}/{{current_version}}", "built-in"};
  const auto with = [&](const std::string& endpoint, const std::string& key) {
    return Json{{"publicKey", key}, {"endpoint", endpoint}}.dump();
  };
  struct Row {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::string error;                // after "<file>: "; empty: usable or missing
    std::string endpoint;             // what the install then uses
  };
  const std::string https = "https://updates.example/api/updater/{{target}}/{{arch}}/{{current_version}}";
  const std::string loopback = "http://127.0.0.1:8080/api/updater/{{target}}/{{arch}}/{{current_version}}";
  const Row rows[] = {
      {"missing", std::nullopt, "", built_in.endpoint},
      {"valid", with(https, keys.public_base64), "", https},
      {"plain HTTP on this machine", with(loopback, keys.public_base64), "", loopback},
      {"plain HTTP on this machine by IPv6", with("http://[::1]:8080/u", keys.public_base64), "",
       "http://[::1]:8080/u"},
      {"malformed", "{\"publicKey\": ", "not JSON: ", built_in.endpoint},
      {"not an object", "[]", "not a JSON object", built_in.endpoint},
      {"a field missing", Json{{"publicKey", keys.public_base64}}.dump(),
       "\"publicKey\" and \"endpoint\" must both be texts", built_in.endpoint},
      {"plain HTTP to another machine", with("http://updates.example/api/updater", keys.public_base64),
       "the endpoint \"http://updates.example/api/updater\" is neither HTTPS nor on this machine", built_in.endpoint},
      {"a look-alike of this machine", with("http://127.0.0.1.example/u", keys.public_base64),
       "the endpoint \"http://127.0.0.1.example/u\" is neither HTTPS nor on this machine", built_in.endpoint},
      {"another scheme", with("file:///tmp/releases", keys.public_base64),
       "the endpoint \"file:///tmp/releases\" is neither HTTPS nor on this machine", built_in.endpoint},
      {"not a minisign key", with(https, "c2VjcmV0"), "\"publicKey\": the public key is not a minisign public key",
       built_in.endpoint},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(file);
    if (row.text) write_text(file, *row.text);
    auto read = read_updater_settings(file);
    if (row.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->has_value(), row.text.has_value());
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with(file.string() + ": " + row.error)) << read.error();
    }
    const UpdaterSettings used = install_updater_settings(layout(), built_in);
    EXPECT_EQ(used.endpoint, row.endpoint);
    EXPECT_EQ(used.public_key, row.endpoint == built_in.endpoint ? built_in.public_key : keys.public_base64);
  }
}

}  // namespace
}  // namespace orbanel
