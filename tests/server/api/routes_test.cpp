// The route table's matching: which row a method and a decoded path reach, with the segments
// its pattern names, and the lane the request waits on.
#include "api/routes.h"

#include <gtest/gtest.h>

namespace orbanel::server {
namespace {

// Each row lists a request, the pattern of the row it must reach (null for no row) and the path
// segments that pattern names, in order.
TEST(Routes, EachRequestReachesTheFirstRowWhoseMethodAndPatternMatch) {
  struct Row {
    const char* method;
    const char* path;
    const char* pattern;  // none: no row
    std::vector<std::string> params;
  };
  const Row rows[] = {
      {"GET", "/api/sync", "/api/sync", {}},
      {"POST", "/api/sync", "/api/sync", {}},
      {"PUT", "/api/sync", nullptr, {}},
      {"GET",
       "/api/updater/linux/x86_64/0.2.2",
       "/api/updater/{target}/{arch}/{version}",
       {"linux", "x86_64", "0.2.2"}},
      {"GET", "/api/updater/linux//0.2.2", "/*", {}},
      {"GET", "/api/releases/../server.db", "/*", {}},
      {"POST", "/console/api/session", "/console/api/session", {}},
      {"PUT", "/console/api/clients/client-1", "/console/api/clients/{id}", {"client-1"}},
      {"POST", "/console/api/clients/client-1/unarchive", "/console/api/clients/{id}/unarchive", {"client-1"}},
      {"POST", "/console/api/members/m-1/revoke", "/console/api/members/{id}/revoke", {"m-1"}},
      {"PUT", "/console/api/session", "/console/api/*", {}},
      {"GET", "/console/api/", "/console/api/*", {}},
      {"GET", "/semana/2025", "/*", {}},
      {"POST", "/semana/2025", nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.path);
    std::vector<std::string> params;
    // Fills params with the segments the matched pattern names, in order.
    const Route* route = find_route(row.method, row.path, &params);
    if (!row.pattern) {
      EXPECT_EQ(route, nullptr);
      continue;
    }
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(std::string_view(route->pattern), row.pattern);
    EXPECT_EQ(params, row.params);
  }
}

TEST(Routes, TheConsoleRowsNeedASessionExceptSigningIn) {
  // Only signing in is open to anyone; a GET on the same path needs a console session, and the
  // team summary needs a device token.
  EXPECT_EQ(find_route("POST", "/console/api/session")->access, Access::anyone);
  for (const char* path : {"/console/api/session", "/console/api/week", "/console/api/members", "/console/api/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_route("GET", path)->access, Access::console);
  }
  EXPECT_EQ(find_route("GET", "/api/team-summary")->access, Access::device);
}

TEST(Routes, OnlyUploadsWaitOnTheUploadLane) {
  const auto lane = [](const char* method, const char* target) {
    // A lane is chosen from the method and target alone; the query string does not change it, and
    // only a POST to /api/sync waits on the upload lane.
    return route_lane(HttpRequest{method, target, "127.0.0.1", {}});
  };
  EXPECT_EQ(lane("POST", "/api/sync"), Lane::upload);
  EXPECT_EQ(lane("POST", "/api/sync?x=1"), Lane::upload);
  EXPECT_EQ(lane("GET", "/api/sync"), Lane::read);
  EXPECT_EQ(lane("POST", "/api/assistant"), Lane::read);
  EXPECT_EQ(lane("POST", "/nothing"), Lane::read);
}

}  // namespace
}  // namespace orbanel::server
