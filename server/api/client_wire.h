// The agency's clients as the server stores them, in the form the wire writes (core/sync): the
// one shape devices and the console receive.
#pragma once

#include "core/sync/sync_wire.h"
#include "store/server_store.h"

namespace orbanel::server {

[[nodiscard]] inline Client wire_client(const AgencyClient& c) {
  return Client{c.id, c.name, c.keywords, c.urls, c.color, {}, c.archived};
}

[[nodiscard]] inline Json client_list_answer(const ClientList& list) {
  AgencyClientList wire{list.version, {}};
  wire.clients.reserve(list.clients.size());
  for (const AgencyClient& c : list.clients) wire.clients.push_back(wire_client(c));
  return client_list_json(wire);
}

}  // namespace orbanel::server
