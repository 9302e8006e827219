#include "core/mydata/my_data.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/base/clock.h"
#include "core/base/text_util.h"

namespace orbanel {
namespace {

constexpr std::int64_t PAGE_ROWS = 2000;

std::string local_text(Instant t) { return local_date_time_text(t, "%Y-%m-%d %H:%M:%S"); }

std::string client_name(const std::optional<std::string>& id, const std::vector<Client>& clients) {
  if (!id) return {};
  for (const Client& c : clients) {
    if (c.id == *id) return c.name.empty() ? c.id : c.name;
  }
  return *id;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The ZIP being written, entry by entry; the file goes to `part` and is moved over the chosen
// name by finish(), so a failed export never leaves half a file under that name.
class ZipWriter {
 public:
  static Result<ZipWriter> open(const std::filesystem::path& zip) {
    ZipWriter w;
    w.zip_ = zip;
    w.part_ = zip;
    w.part_ += ".part";
    // Only the member reads what the export holds until they choose otherwise.
    w.fd_ = ::open(w.part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (w.fd_ < 0) return std::unexpected(w.failure(std::strerror(errno)));
    w.archive_.reset(archive_write_new());
    if (!w.archive_ || archive_write_set_format_zip(w.archive_.get()) != ARCHIVE_OK ||
        archive_write_open_fd(w.archive_.get(), w.fd_) != ARCHIVE_OK) {
      return std::unexpected(w.failure(w.archive_error()));
    }
    return w;
  }

  ZipWriter() = default;
  ZipWriter(ZipWriter&& o) noexcept
      : zip_(std::move(o.zip_)),
        part_(std::move(o.part_)),
        fd_(std::exchange(o.fd_, -1)),
        archive_(std::move(o.archive_)),
        done_(o.done_) {}
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter() {
    archive_.reset();
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    if (!done_ && !part_.empty()) std::filesystem::remove(part_, ignored);
  }

  // An entry whose size is not known ahead: the ZIP then carries it after the data.
  Result<void> begin(const char* name) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_mtime(
        entry.get(),
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(app_clock().now().time_since_epoch()))),
        0);
    if (archive_write_header(archive_.get(), entry.get()) != ARCHIVE_OK) {
      return std::unexpected(failure(archive_error()));
    }
    return {};
  }

  Result<void> write(std::string_view data) {
    if (data.empty()) return {};
    if (archive_write_data(archive_.get(), data.data(), data.size()) < 0) {
      return std::unexpected(failure(archive_error()));
    }
    return {};
  }

  Result<void> finish() {
    if (archive_write_close(archive_.get()) != ARCHIVE_OK) return std::unexpected(failure(archive_error()));
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) {
      return std::unexpected(failure(std::strerror(errno)));
    }
    std::error_code ec;
    std::filesystem::rename(part_, zip_, ec);
    if (ec) return std::unexpected(failure(ec.message()));
    done_ = true;
    return {};
  }

 private:
  std::filesystem::path zip_, part_;
  int fd_ = -1;
  std::unique_ptr<archive, ArchiveFree> archive_;
  bool done_ = false;

  std::string archive_error() const {
    const char* text = archive_ ? archive_error_string(archive_.get()) : nullptr;
    return text ? text : "cannot write the archive";
  }
  std::string failure(const std::string& why) const { return "cannot write " + zip_.string() + ": " + why; }
};

// Every activity, page by page, each handed to `each` (which may fail).
template <class Each>
Result<void> walk_activities(Store& store, Each&& each) {
  std::optional<ActivityCursor> after;
  for (;;) {
    auto page = store.get_activity_page(after, PAGE_ROWS);
    if (!page) return std::unexpected(page.error());
    for (const Activity& a : page->activities) {
      if (auto r = each(a); !r) return r;
    }
    if (!page->next) return {};
    after = std::move(page->next);
  }
}

}  // namespace

std::string activity_csv_line(const Activity& a, const std::vector<Client>& clients) {
  const auto yes_no = [](bool b) { return std::string(b ? "sí" : "no"); };
  return local_text(a.timestamp_start) + ";" + local_text(a.timestamp_end) + ";" + std::to_string(a.duration_seconds) +
         ";" + csv_field(a.app_name) + ";" + csv_field(a.window_title) + ";" + csv_field(a.url.value_or("")) + ";" +
         csv_field(client_name(a.client_id, clients)) + ";" + csv_field(a.category.value_or("")) + ";" +
         yes_no(a.is_meeting) + ";" + yes_no(a.is_idle) + ";" + csv_field(a.custom_label.value_or("")) + "\r\n";
}

Result<void> export_my_data(Store& store, const std::filesystem::path& zip, const Json& settings,
                            ExportProgress& progress) {
  auto count = store.count_activities();
  if (!count) return std::unexpected(count.error());
  auto clients = store.get_clients();
  if (!clients) return std::unexpected(clients.error());
  // Each activity is written twice, once to each file.
  progress.done = 0;
  progress.total = 2 * *count;

  auto zip_writer = ZipWriter::open(zip);
  if (!zip_writer) return std::unexpected(zip_writer.error());
  ZipWriter& w = *zip_writer;

  if (auto r = w.begin("activities.csv"); !r) return r;
  if (auto r = w.write(ACTIVITIES_CSV_HEADER); !r) return r;
  std::string piece;
  auto csv = walk_activities(store, [&](const Activity& a) -> Result<void> {
    piece += activity_csv_line(a, *clients);
    ++progress.done;
    if (piece.size() < 64 * 1024) return {};
    return w.write(std::exchange(piece, {}));
  });
  if (!csv) return csv;
  if (auto r = w.write(std::exchange(piece, {})); !r) return r;

  if (auto r = w.begin("activities.json"); !r) return r;
  bool first = true;
  piece = "[";
  auto json = walk_activities(store, [&](const Activity& a) -> Result<void> {
    piece += (std::exchange(first, false) ? "\n" : ",\n") +
             to_json(a).dump(-1, ' ', false, Json::error_handler_t::replace);
    ++progress.done;
    if (piece.size() < 64 * 1024) return {};
    return w.write(std::exchange(piece, {}));
  });
  if (!json) return json;
  piece += "\n]\n";
  if (auto r = w.write(piece); !r) return r;

  if (auto r = w.begin("settings.json"); !r) return r;
  if (auto r = w.write(settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"); !r) return r;
  if (auto r = w.begin("clients.json"); !r) return r;
  if (auto r = w.write(to_json(*clients).dump(2, ' ', false, Json::error_handler_t::replace) + "\n"); !r) return r;
  return w.finish();
}

Result<std::int64_t> erase_my_data(Store& store, const std::filesystem::path& screenshot_dir) {
  auto removed = store.delete_all_activities();
  if (!removed) return removed;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(screenshot_dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;  // a picture that cannot go is left; the rest still go
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
  return removed;
}

}  // namespace orbanel
