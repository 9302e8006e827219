#include "core/config/agency_config.h"

#include "agency_json.h"

namespace orbanel {

const AgencyConfig& agency_config() {
  static const AgencyConfig config = [] {
    // The file is part of the build; a broken one fails the build's tests, never a user's start.
    const auto j = nlohmann::json::parse(AGENCY_JSON);
    AgencyConfig c;
    c.default_api_url = j.at("defaultApiUrl").get<std::string>();
    c.updater_endpoint = j.at("updater").at("endpoint").get<std::string>();
    c.updater_public_key = j.at("updater").at("publicKey").get<std::string>();
    c.notion_api_base = j.at("notion").at("apiBase").get<std::string>();
    c.notion_tasks_database_id = j.at("notion").at("tasksDatabaseId").get<std::string>();
    c.notion_deliverables_database_id = j.at("notion").at("deliverablesDatabaseId").get<std::string>();
    c.time_zone = j.at("timeZone").get<std::string>();
    for (const auto& s : j.at("seedClients")) {
      c.seed_clients.push_back(Client{s.at("id").get<std::string>(),
                                      s.at("name").get<std::string>(),
                                      s.at("keywords").get<std::vector<std::string>>(),
                                      s.at("urls").get<std::vector<std::string>>(),
                                      s.at("color").get<std::string>(),
                                      {}});
    }
    return c;
  }();
  return config;
}

}  // namespace orbanel
