/*
 * Asks the agency server for an answer and falls back to the local rules when that fails.
 * ask_remote checks the URL, the token and the HTTP client, then posts the question as JSON to
 * "/api/assistant". It accepts only a 2xx reply whose "answer" field is a string that is not
 * blank. Every failure becomes an error text, which ask_assistant logs before answering locally.
 */
#include <string_view>

#include "core/assistant/assistant.h"
#include "core/base/json_read.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/net/http.h"
#include "core/records/records.h"
#include "core/sync/sync_config.h"

namespace orbanel {
namespace {

// The whole exchange, from connecting until the reply has been read.
constexpr std::chrono::seconds REMOTE_TIME_LIMIT{45};
// The most of the server's reply that is read; an answer is a few paragraphs.
constexpr std::size_t REMOTE_REPLY_BODY_LIMIT = std::size_t{1} << 20;

// Unicode white space, as UTF-8 sequences.
constexpr std::string_view WHITE_SPACE[] = {" ",
                                            "\t",
                                            "\n",
                                            "\v",
                                            "\f",
                                            "\r",
                                            "\xC2\x85",
                                            "\xC2\xA0",
                                            "\xE1\x9A\x80",
                                            "\xE2\x80\x80",
                                            "\xE2\x80\x81",
                                            "\xE2\x80\x82",
                                            "\xE2\x80\x83",
                                            "\xE2\x80\x84",
                                            "\xE2\x80\x85",
                                            "\xE2\x80\x86",
                                            "\xE2\x80\x87",
                                            "\xE2\x80\x88",
                                            "\xE2\x80\x89",
                                            "\xE2\x80\x8A",
                                            "\xE2\x80\xA8",
                                            "\xE2\x80\xA9",
                                            "\xE2\x80\xAF",
                                            "\xE2\x81\x9F",
                                            "\xE3\x80\x80"};

// Strips one listed sequence at a time from the front. Any byte that starts no listed sequence
// means not blank. An empty text counts as blank.
bool is_blank(std::string_view text) {
  while (!text.empty()) {
    bool skipped = false;
    for (std::string_view space : WHITE_SPACE) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        skipped = true;
        break;
      }
    }
    if (!skipped) return false;
  }
  return true;
}

// The reply must be an object holding a string "answer"; other fields are ignored. Parse errors
// pass through as parse_json words them, without quoting the body.
Result<std::string> decode_answer(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& reply = *parsed;
  if (!reply.is_object()) return std::unexpected(std::string("expected a JSON object"));
  auto answer = reply.find("answer");
  if (answer == reply.end()) return std::unexpected(std::string("missing field `answer`"));
  if (!answer->is_string()) return std::unexpected(std::string("field `answer` is not a string"));
  return answer->get<std::string>();
}

}  // namespace

Result<std::string> ask_remote(const std::string& question, const std::optional<std::string>& api_url,
                               const std::optional<std::string>& device_token) {
  // The configuration is checked before the HTTP client, so a missing URL or token is reported
  // even when the client is not ready.
  if (!api_url) return std::unexpected(std::string("no api url"));
  if (!device_token || device_token->empty()) return std::unexpected(std::string("no device token"));
  if (auto ready = http_client_ready(); !ready) return std::unexpected(ready.error());

  HttpRequest request;
  request.method = "POST";
  request.url = join_url(*api_url, "/api/assistant");
  request.headers = {{"Authorization", "Bearer " + *device_token}, {"Content-Type", "application/json"}};
  // A compact dump. The replace handler substitutes invalid UTF-8 in the question instead of
  // throwing, so any typed text can be sent.
  request.body = Json{{"question", question}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.total_timeout = REMOTE_TIME_LIMIT;
  request.max_body_bytes = REMOTE_REPLY_BODY_LIMIT;
  // The question and the token go to the configured server or nowhere.
  request.follow_redirects = false;

  auto response = http_request(request);
  if (!response) return std::unexpected("send: " + response.error());
  // Only 2xx counts as success; redirects also end here, since they are not followed.
  if (response->status < 200 || response->status > 299) return std::unexpected("http " + status_text(*response));
  auto answer = decode_answer(response->body);
  if (!answer) return std::unexpected("decode: " + excerpt(answer.error()));
  // A blank answer is treated as a failure, so the user gets the local answer instead of an empty
  // bubble.
  if (is_blank(*answer)) return std::unexpected(std::string("empty answer"));
  return answer;
}

Result<std::string> ask_remote(const std::string& question) {
  // Reads the process's sync configuration on every call, so a changed URL or token takes effect
  // on the next question.
  return ask_remote(question, current_api_url(), current_token());
}

std::string ask_assistant(const DaySummaryReader& read, const std::string& question) {
  auto remote = ask_remote(question);
  if (remote) return *remote;
  // ask_local always returns text, so the Chat view gets an answer whatever the failure.
  log_line("assistant", "remote failed (" + remote.error() + "), using local fallback");
  return ask_local(read, question);
}

}  // namespace orbanel
