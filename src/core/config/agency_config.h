// The agency's deployment values (config/agency.json), packed into the program at build time.
#pragma once

#include <string>
#include <vector>

#include "core/records/records.h"

namespace orbanel {

struct AgencyConfig {
  std::string default_api_url;
  std::string updater_endpoint;
  std::string updater_public_key;
  std::string notion_api_base;
  std::string notion_tasks_database_id;
  std::string notion_deliverables_database_id;
  std::string time_zone;             // the agency's days, for the server's per-day figures ("Europe/Madrid")
  std::vector<Client> seed_clients;  // the internal client first
};

[[nodiscard]] const AgencyConfig& agency_config();

}  // namespace orbanel
