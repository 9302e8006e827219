/*
 * Turns uploaded texts into the form both databases keep, checks the names, colours and keyword
 * lists an administrator writes, and builds the client lists the store starts with and the figures
 * name clients by. Each check stops at the first problem it finds and returns it as words.
 */
#include "server_store.h"

#include <algorithm>
#include <ostream>

#include "core/base/utf8.h"
#include "core/config/agency_config.h"

namespace orbanel::server {

// Valid text is copied as it is; otherwise lossy_utf8 gives a repaired copy first. The loop then
// swaps each NUL, which is valid UTF-8, for the replacement character, so "a\0b" becomes "a",
// U+FFFD, "b".
std::string stored_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : valid_utf8(text) ? std::string(text) : lossy_utf8(text)) {
    if (c == '\0') {
      out += REPLACEMENT_CHARACTER;
    } else {
      out += c;
    }
  }
  return out;
}

// Copies the batch and rewrites every required text, and every optional text that is present, in
// place; absent optionals stay absent rather than becoming empty text.
std::vector<Activity> stored_forms(const std::vector<Activity>& batch) {
  std::vector<Activity> out = batch;
  for (Activity& a : out) {
    for (std::string* text : {&a.id, &a.app_name, &a.window_title}) *text = stored_text(*text);
    for (std::optional<std::string>* text : {&a.url, &a.client_id, &a.project_id, &a.category, &a.custom_label}) {
      if (*text) **text = stored_text(**text);
    }
  }
  return out;
}

namespace {

// Printable UTF-8 of 1 to `limit` bytes; the error names the text as `what`.
Result<void> check_text(const std::string& text, const std::string& what, std::size_t limit) {
  // Checks run in this order, so an over-long text that also has control characters is reported as
  // too long. The limit counts bytes: 100 bytes hold only 33 three-byte characters.
  if (text.empty()) return std::unexpected(what + " is empty");
  if (text.size() > limit) return std::unexpected(what + " is longer than " + std::to_string(limit) + " bytes");
  // Bytes are read unsigned, so those of multi-byte characters (0x80 and above) pass; only C0
  // controls and DEL are refused, tab and newline included.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return std::unexpected(what + " has control characters");
  }
  if (!valid_utf8(text)) return std::unexpected(what + " is not valid UTF-8");
  return {};
}

bool hex_colour(const std::string& c) {
  // Exactly '#' and six hex digits of either case: "#1a2B3c" passes, "#abc" and "1a2b3c4" do not.
  if (c.size() != 7 || c[0] != '#') return false;
  return std::all_of(c.begin() + 1, c.end(),
                     [](char d) { return (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F'); });
}

}  // namespace

// Writes only the text; the refusal's kind is not printed.
std::ostream& operator<<(std::ostream& out, const StoreError& error) { return out << error.text; }

Result<void> check_member_name(const std::string& name) { return check_text(name, "the name", 100); }

Result<void> check_client(const AgencyClient& client) {
  // The client's name follows the member-name rule, so its error reads "the name ...".
  if (auto r = check_member_name(client.name); !r) return r;
  if (!hex_colour(client.color)) return std::unexpected(std::string("the colour must be #rrggbb"));
  for (const auto& [list, what] :
       {std::pair{&client.keywords, "a keyword"}, std::pair{&client.urls, "a URL fragment"}}) {
    // The count is checked before any item, so 101 valid items are still refused; keywords are
    // checked in full before URL fragments.
    if (list->size() > 100)
      return std::unexpected(std::string("more than 100 ") + (list == &client.urls ? "URL fragments" : "keywords"));
    for (const std::string& item : *list) {
      if (auto r = check_text(item, what, 200); !r) return r;
    }
  }
  return {};
}

std::vector<AgencyClient> seed_client_list() {
  std::vector<AgencyClient> out;
  for (const Client& c : agency_config().seed_clients) {
    // Every seed client starts unarchived.
    out.push_back(AgencyClient{c.id, c.name, c.color, c.keywords, c.urls, false});
  }
  return out;
}

std::vector<Client> named_clients(const ClientList& list) {
  std::vector<Client> out;
  out.reserve(list.clients.size());
  // The colour moves to a later position in Client and the last field is left default; the
  // archived flag is dropped, so archived clients are named like any other.
  for (const AgencyClient& c : list.clients) out.push_back(Client{c.id, c.name, c.keywords, c.urls, c.color, {}});
  return out;
}

}  // namespace orbanel::server
