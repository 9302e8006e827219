/*
 * Checks how Notion query replies, read from JSON fixture files, are mapped to task and
 * deliverable records, and how those records are written back out as JSON. Each mapping test
 * parses a fixture and compares the whole mapped vector with an expected one, so the defaults used
 * for missing or wrongly typed properties and the order of pages are both pinned. Replies with no
 * usable results array must map to empty lists rather than fail.
 */
#include "core/tasks/notion_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

namespace orbanel {
namespace {

// The check is EXPECT rather than ASSERT, so a missing fixture is reported by path and read_file
// is still called.
std::string fixture_text(const std::string& name) {
  const auto path = std::filesystem::path(TEST_SOURCE_DIR) / "fixtures" / "notion" / name;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "missing fixture " << path;
  return test::read_file(path);
}

Json fixture(const std::string& name) { return Json::parse(fixture_text(name)); }

// Four records are expected: pages without a title are dropped, a missing status becomes "Sin
// empezar", a missing priority becomes "Normal", a missing date is nullopt, and missing service or
// url are empty strings.
TEST(NotionMapping, TasksTakeEveryDefaultAndSkipUntitledPages) {
  const std::vector<NotionTask> expected{
      {.id = "task-full",
       .title = "Revisar campaña de Navidad",
       .status = "En progreso",
       .priority = "Por Hacer Hoy",
       .date = "2025-03-14",
       .service = "SEO, Ads ",  // an option without a name is skipped; names are not trimmed
       .url = "https://www.notion.so/task-full"},
      {.id = "task-bare",
       .title = "Sin propiedades",
       .status = "Sin empezar",
       .priority = "Normal",
       .date = std::nullopt,
       .service = "",
       .url = ""},
      // A select where a status is read counts as missing; only the first title segment is used.
      {.id = "task-wrong-kinds",
       .title = "Primera parte",
       .status = "Sin empezar",
       .priority = "Normal",
       .date = std::nullopt,
       .service = "",
       .url = ""},
      {.id = "task-timed",
       .title = "Llamada con Bodega Alcor",
       .status = "Sin empezar",
       .priority = "Normal",
       .date = "2025-03-14T10:00:00.000+01:00",
       .service = "Social",
       .url = "https://www.notion.so/task-timed"},
  };
  // Vector equality compares element by element, so the mapped order must follow the fixture's
  // page order.
  EXPECT_EQ(tasks_from_reply(fixture("tasks_reply.json")), expected);
}

TEST(NotionMapping, DeliverablesTakeEveryDefaultAndSkipUntitledPages) {
  // A deliverable with no properties gets status "Pendiente", nullopt for due_date and empty
  // strings for every other field.
  const std::vector<NotionDeliverable> expected{
      {.id = "del-full",
       .title = "Web de Casa Lumbre",
       .status = "En curso",
       .stage = "Diseño",
       .project = "Nuevo cliente",
       .due_date = "2025-03-20",
       .priority = "Alta",
       .url = "https://www.notion.so/del-full"},
      {.id = "del-defaults",
       .title = "Entrega sin datos",
       .status = "Pendiente",
       .stage = "",
       .project = "",
       .due_date = std::nullopt,
       .priority = "",
       .url = ""},
  };
  EXPECT_EQ(deliverables_from_reply(fixture("deliverables_reply.json")), expected);
}

TEST(NotionMapping, RepliesWithoutAResultsArrayYieldNothing) {
  // Both mappers see both fixtures, and SCOPED_TRACE names the fixture when an expectation fails.
  for (const char* name : {"no_results.json", "results_not_array.json"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(tasks_from_reply(fixture(name)).empty());
    EXPECT_TRUE(deliverables_from_reply(fixture(name)).empty());
  }
  // A top-level array or a bare string is not an object holding results, and it also yields an
  // empty list rather than an error.
  EXPECT_TRUE(tasks_from_reply(Json::array()).empty());
  EXPECT_TRUE(tasks_from_reply(Json("text")).empty());
}

// Comparing dump() text pins the key order to the field order, shows that a nullopt date is
// written as null, and shows that due_date is written under the key "dueDate".
TEST(NotionMapping, JsonFormsKeepTheirKeyOrderAndNulls) {
  // Positional initialisation follows the field order id, title, status, priority, date, service,
  // url.
  const NotionTask task{"t", "Title", "Listo", "Normal", std::nullopt, "SEO", "u"};
  EXPECT_EQ(to_json(task).dump(),
            R"({"id":"t","title":"Title","status":"Listo","priority":"Normal","date":null,"service":"SEO","url":"u"})");
  const NotionDeliverable deliverable{"d", "Title", "Entregado", "Cierre", "P", "2025-03-20", "", "u"};
  EXPECT_EQ(to_json(deliverable).dump(),
            R"({"id":"d","title":"Title","status":"Entregado","stage":"Cierre","project":"P",)"
            R"("dueDate":"2025-03-20","priority":"","url":"u"})");
}

}  // namespace
}  // namespace orbanel
