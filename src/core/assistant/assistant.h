// The assistant behind the Chat view: the agency server's answer when it can be had, otherwise
// a local answer built from the store's daily summaries by fixed keyword rules (English text).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel {

// The nearest minute (halves up): "59m" below an hour, "1h 30m" from an hour on; hours are not
// capped, negatives read "0m".
[[nodiscard]] std::string assistant_duration(std::int64_t seconds);
// Productive seconds as a share of the total, in percent, truncated toward zero.
[[nodiscard]] int productive_share(std::int64_t productive_seconds, std::int64_t total_seconds);

// Where the local answers read a day's totals: the tracker's store, or the server's rows of one
// member. The argument is a local date text ("%Y-%m-%d").
using DaySummaryReader = std::function<Result<DailySummary>(const std::string& date)>;

// The answer for one day ("%Y-%m-%d") under `label` ("today", "yesterday").
[[nodiscard]] std::string summarize_date(const DaySummaryReader& read, const std::string& date,
                                         const std::string& label);
// Always answers; a failed read only changes which fixed text comes back.
[[nodiscard]] std::string ask_local(const DaySummaryReader& read, const std::string& question);

// The server's answer, with the sync configuration of the process. Error texts: "no api url",
// "no device token", the client's own description, "send: ...", "http <status>",
// "decode: ...", "empty answer".
[[nodiscard]] Result<std::string> ask_remote(const std::string& question);
// The same with an explicit base URL and token (either may be absent).
[[nodiscard]] Result<std::string> ask_remote(const std::string& question, const std::optional<std::string>& api_url,
                                             const std::optional<std::string>& device_token);

// The remote answer, or, after one line on standard error, the local one from `read`.
[[nodiscard]] std::string ask_assistant(const DaySummaryReader& read, const std::string& question);

}  // namespace orbanel
