/*
 * Checks the personal-data export and erasure against a real store in a temporary folder, under
 * the Madrid time-zone fixture. Three fixture activities are turned into CSV lines and compared
 * byte for byte with expected text that shows local times and a client's name in place of its id.
 * The export test fills a store with 2500 rows, writes the ZIP and reads every entry back with
 * libarchive, comparing each with what the same CSV and JSON functions produce. The erasure test
 * checks what goes, what stays, and that erased text is gone from the database files as well.
 */
#include "core/mydata/my_data.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "support/in_madrid.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using namespace std::chrono;
using test::TempDir;

// Builds an activity from RFC 3339 texts, keeping only the UTC instant of each; the confidence is
// fixed at 0.75 so every fixture row carries the same value.
Activity activity(const char* id, const char* start, const char* end, std::int64_t seconds) {
  Activity a;
  a.id = id;
  a.timestamp_start = parse_rfc3339(start)->utc;
  a.timestamp_end = parse_rfc3339(end)->utc;
  a.duration_seconds = seconds;
  a.confidence_score = 0.75;
  return a;
}

// A window with every kind of text a CSV field must guard against, and an idle block with a label.
std::vector<Activity> fixture() {
  Activity work = activity("a1", "2025-03-14T09:30:05Z", "2025-03-14T09:31:05Z", 60);
  work.app_name = "Firefox";
  // Holds a semicolon, double quotes and a non-ASCII dash, so the CSV line must quote the field
  // and double the inner quotes, as the expected text shows.
  work.window_title = "Presupuesto; \"final\" — Acme";
  work.url = "https://acme.test/p";
  work.client_id = "acme";
  work.category = "research";
  work.is_meeting = true;
  // Starts at 23:10 UTC, which the expected CSV shows as 00:10 on the next local day, so this row
  // crosses local midnight.
  Activity rest = activity("a2", "2025-03-14T23:10:00Z", "2025-03-14T23:40:00Z", 1800);
  rest.app_name = "Descanso";
  rest.window_title = "Inactivo";
  rest.category = "idle";
  rest.is_idle = true;
  rest.custom_label = "lunch";
  Activity gone = activity("a3", "2025-03-15T08:00:00Z", "2025-03-15T08:00:30Z", 30);
  gone.app_name = "Code";
  // A CR LF inside the title is kept inside a quoted field rather than splitting the row.
  gone.window_title = "a\r\nb";
  gone.client_id = "client-gone";  // no such client any more: its id stands in
  return {work, rest, gone};
}

// The only client, matching the first row's id; activity_csv_line prints its name for that row,
// while the third row's unmatched id is printed as it stands.
const std::vector<Client> CLIENTS{{"acme", "Acme Ibérica", {}, {}, "#123456", {}, false}};

class MyData : public test::InMadrid {
 protected:
  // A fresh temporary folder for each test, holding the store and any files the test writes.
  TempDir dir;
};

TEST_F(MyData, CsvBytesOfASmallStore) {
  std::string csv = ACTIVITIES_CSV_HEADER;
  for (const Activity& a : fixture()) csv += activity_csv_line(a, CLIENTS);
  // The first row's 09:30:05Z appears as 10:30:05, one hour ahead in March; the flags become sí or
  // no, empty fields stay empty and every line ends in CR LF.
  EXPECT_EQ(
      csv,
      "\xEF\xBB\xBFInicio;Fin;Segundos;Aplicación;Título;Dirección;Cliente;Categoría;Reunión;Descanso;Etiqueta\r\n"
      "2025-03-14 10:30:05;2025-03-14 10:31:05;60;Firefox;\"Presupuesto; \"\"final\"\" — Acme\";"
      "https://acme.test/p;Acme Ibérica;research;sí;no;\r\n"
      "2025-03-15 00:10:00;2025-03-15 00:40:00;1800;Descanso;Inactivo;;;idle;no;sí;lunch\r\n"
      "2025-03-15 09:00:00;2025-03-15 09:00:30;30;Code;\"a\r\nb\";;client-gone;;no;no;\r\n");
}

// Every entry of a ZIP by name, read back with the archive library.
std::map<std::string, std::string> zip_entries(const std::filesystem::path& zip) {
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
  // value; 1 << 16 is the read block size, 65536 bytes.
  EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 1 << 16), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string data;
    char buf[8192];
    // archive_read_data returns 0 at the end of an entry and a negative value on error; either one
    // ends the loop.
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) data.append(buf, std::size_t(n));
    out[archive_entry_pathname(entry)] = data;
  }
  archive_read_free(a);
  return out;
}

TEST_F(MyData, ExportWritesOneZipWithEveryActivityPageAfterPage) {
  Store& store = test::open_fresh_store(dir);
  // A private rule on titles is in place; the rows' title does not contain its text, and every row
  // is still expected in the export.
  ASSERT_TRUE(store.add_private_rule({"title", "Banco"}));
  // More rows than one page holds, so that the walk crosses pages.
  test::exec_sql("BEGIN");
  std::vector<Activity> many;
  for (int i = 0; i < 2500; ++i) {
    Activity a = fixture()[0];
    a.id = "row-" + std::to_string(i);
    // Each copy starts one minute after the one before: row 3 starts 180 s after row 0.
    a.timestamp_start += seconds(60 * i);
    a.timestamp_end += seconds(60 * i);
    ASSERT_TRUE(store.insert_activity(a));
    many.push_back(a);
  }
  test::exec_sql("COMMIT");
  auto clients = store.get_clients();
  ASSERT_TRUE(clients);

  ExportProgress progress;
  const auto zip = dir.path() / "mis-datos.zip";
  const Json settings{{"idleMinutes", 8}};
  ASSERT_TRUE(export_my_data(store, zip, settings, progress));
  // The expected 5000 steps are twice the 2500 rows, which appear in both the CSV and the JSON
  // entry.
  EXPECT_EQ(progress.total.load(), 5000);
  EXPECT_EQ(progress.done.load(), 5000);
  // No file with the .part suffix may be left beside the finished ZIP, and the ZIP must be
  // readable and writable by its owner only.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mis-datos.zip.part"));
  EXPECT_EQ(std::filesystem::status(zip).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto entries = zip_entries(zip);
  // Four entries: the two activity files, the settings passed in and the store's clients.
  ASSERT_EQ(entries.size(), 4u);
  std::string csv = ACTIVITIES_CSV_HEADER;
  for (const Activity& a : many) csv += activity_csv_line(a, *clients);
  EXPECT_EQ(entries.at("activities.csv"), csv);
  const Json json = Json::parse(entries.at("activities.json"));
  ASSERT_EQ(json.size(), 2500u);
  // The JSON entry keeps insertion order: its first element equals to_json of the first row and
  // its last has id row-2499.
  EXPECT_EQ(json[0], to_json(many[0]));
  EXPECT_EQ(json[2499]["id"], "row-2499");
  EXPECT_EQ(Json::parse(entries.at("settings.json")), settings);
  EXPECT_EQ(Json::parse(entries.at("clients.json")).size(), clients->size());
}

// The target folder does not exist, so the export must fail with an error naming the path and
// leave no ZIP behind.
TEST_F(MyData, AnExportThatCannotBeWrittenLeavesNoFile) {
  Store& store = test::open_fresh_store(dir);
  ExportProgress progress;
  const auto zip = dir.path() / "no-such-folder" / "x.zip";
  const auto r = export_my_data(store, zip, Json::object(), progress);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("cannot write " + zip.string() + ": ")) << r.error();
  EXPECT_FALSE(std::filesystem::exists(zip));
}

TEST_F(MyData, ErasureTakesActivitiesAndScreenshotsAndLeavesTheRest) {
  Store& store = test::open_fresh_store(dir);
  for (const Activity& a : fixture()) ASSERT_TRUE(store.insert_activity(a));
  // An upload policy is set before erasure so the test can check that it survives.
  ASSERT_TRUE(store.set_upload_policy(UploadPolicy::app_only));
  const auto shots = dir.path() / "screenshots";
  std::filesystem::create_directories(shots);
  std::ofstream(shots / "screenshot_2025-03-14_10-30-05.png") << "png";

  // Three is the number of fixture activities inserted, returned as the count erased.
  EXPECT_EQ(erase_my_data(store, shots), Result<std::int64_t>(3));
  EXPECT_EQ(store.count_activities(), Result<std::int64_t>(0));
  // The screenshot written above must be deleted while its folder stays, now empty.
  EXPECT_TRUE(std::filesystem::is_empty(shots));
  EXPECT_EQ(store.upload_policy(), Result<UploadPolicy>(UploadPolicy::app_only));
  EXPECT_FALSE(store.get_clients()->empty());
  // Nothing of the erased titles stays in the files, the write-ahead log included.
  for (const char* file : {"tracker.db", "tracker.db-wal"}) {
    // The raw bytes of the database and of its write-ahead log are searched for a word of the
    // first row's title.
    EXPECT_EQ(test::read_file(dir.path() / file).find("Presupuesto"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace orbanel
