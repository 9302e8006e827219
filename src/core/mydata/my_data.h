// The member's own data on this device: all of it written to one ZIP file the member chooses,
// and all of it erased from here (the agency keeps its copy; the connection stays).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/store/store.h"

namespace orbanel {

// The first line of activities.csv: a byte-order mark, so that spreadsheets read the accents,
// then the column names. Fields are separated by ";" and lines end in CR LF, as the console's
// files are.
inline constexpr const char* ACTIVITIES_CSV_HEADER =
    "\xEF\xBB\xBF"
    "Inicio;Fin;Segundos;Aplicación;Título;Dirección;Cliente;Categoría;Reunión;Descanso;Etiqueta\r\n";

// One activity as a line of activities.csv: the instants in local time ("2025-03-14 10:30:05"),
// the client by its name from `clients` (its id when it has none there), "sí" or "no" for the
// two flags.
[[nodiscard]] std::string activity_csv_line(const Activity& a, const std::vector<Client>& clients);

// How far an export has gone, for the page's progress bar: activities written of those to write.
struct ExportProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
};

// Writes `zip` (replacing it only once the whole file is written): activities.csv,
// activities.json (the activities as the page receives them), settings.json (`settings`, which
// must hold no secret) and clients.json. `progress` grows as the activities are written. The
// error says what failed ("cannot write /x.zip: ...", or the store's message).
[[nodiscard]] Result<void> export_my_data(Store& store, const std::filesystem::path& zip, const Json& settings,
                                          ExportProgress& progress);

// Erases every activity from the store and every screenshot from `screenshot_dir`; nothing
// else (the connection, the settings, the clients) changes. Returns how many activities went.
[[nodiscard]] Result<std::int64_t> erase_my_data(Store& store, const std::filesystem::path& screenshot_dir);

}  // namespace orbanel
