// The assistant behind the Chat view: the agency server's answer when it can be had, otherwise
// a local answer built from the store's daily summaries by fixed keyword rules (English text).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orbanel {

// "59m" below an hour, "1h 30m" from an hour on; seconds are dropped, hours are not capped.
[[nodiscard]] std::string assistant_duration(std::int64_t seconds);
// Productive seconds as a share of the total, in percent, truncated toward zero.
[[nodiscard]] int productive_share(std::int64_t productive_seconds, std::int64_t total_seconds);

// The answer for one day ("%Y-%m-%d") under `label` ("today", "yesterday").
[[nodiscard]] std::string summarize_date(const std::string& date, const std::string& label);
// Always answers; a store failure only changes which fixed text comes back.
[[nodiscard]] std::string ask_local(const std::string& question);

// The server's answer, with the sync configuration of the process. Error texts: "no api url",
// "no device token", the client's own description, "send: ...", "http <status>",
// "decode: ...", "empty answer".
[[nodiscard]] std::expected<std::string, std::string> ask_remote(const std::string& question);
// The same with an explicit base URL and token (either may be absent).
[[nodiscard]] std::expected<std::string, std::string> ask_remote(const std::string& question,
                                                                 const std::optional<std::string>& api_url,
                                                                 const std::optional<std::string>& device_token);

// The remote answer, or, after one line on standard error, the local one.
[[nodiscard]] std::string ask_assistant(const std::string& question);

}  // namespace orbanel
