/*
 * Wraps libcurl for the program's HTTP calls: http_request makes one easy handle per call, builds
 * the header list, sets the method, limits and protocols, then sends the body either to a caller's
 * streaming callback or into a capped in-memory buffer. One-time global initialisation is shared
 * by every request through a function-local static, so every request sees the same outcome. After
 * the transfer, the status, content type and reason phrase are read from the handle.
 * HttpResponse::text turns the body into UTF-8 through iconv, using the charset found in
 * Content-Type.
 */
#include "core/net/http.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "core/base/result.h"
#include "core/base/utf8.h"

namespace orbanel {
namespace {

// Deleters let unique_ptr free curl handles, header lists and iconv descriptors on every early
// return.
struct EasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;

// The descriptor is held through a heap copy because iconv_t is not itself a pointer unique_ptr
// can own; the deleter closes it and then frees the copy.
struct IconvClose {
  void operator()(iconv_t* cd) const noexcept {
    iconv_close(*cd);
    delete cd;
  }
};

// curl_global_init is not thread-safe and must run once before any handle exists; its outcome
// is kept so that every later request reports the same failure.
const Result<void>& global_init() {
  // A function-local static is initialised once even when several threads call in at the same
  // time, so curl_global_init runs only once.
  static const Result<void> result = []() -> Result<void> {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
      return std::unexpected(std::string("HTTP client initialisation failed: ") + curl_easy_strerror(rc));
    return {};
  }();
  return result;
}

// curl_slist_append keeps the list intact when it fails, so ownership stays with `list`.
bool append_header(Slist& list, const std::string& line) {
  // When the list is not empty, curl_slist_append returns the same head it was given, with the new
  // line linked at the tail.
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (!head) return false;
  (void)list.release();
  // The old pointer is released first so that reset does not free nodes that `head` still links.
  list.reset(head);
  return true;
}

// `body` only ever grows through append_body, so its size never exceeds `limit`.
struct CappedBody {
  std::string* body;
  std::size_t limit;
  bool over = false;  // more came than the limit allows
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<CappedBody*>(user);
  const size_t n = size * count;
  // Cannot underflow, since the body is never longer than the limit. With limit 10, 8 bytes held
  // and a 5-byte piece: 2 bytes are kept, `over` is set and 0 is returned.
  const size_t room = sink->limit - sink->body->size();
  if (n > room) {
    sink->body->append(data, room);
    sink->over = true;
    // libcurl reports the short return as CURLE_WRITE_ERROR, which http_request recognises through
    // `over`.
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct StreamSink {
  CURL* handle;
  const HttpRequest* request;
  bool stopped = false;
};

// Status and announced length are read again for every piece, because the receiver gets them with
// each call.
size_t pass_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<StreamSink*>(user);
  long status = 0;
  curl_off_t total = -1;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  if (sink.request->on_body(status, static_cast<std::int64_t>(total), std::string_view(data, size * count))) {
    return size * count;
  }
  sink.stopped = true;
  return 0;  // anything short of the piece's size ends the transfer
}

// A header line with CR, LF or NUL would let a value (a token typed by someone) add headers
// of its own to the request.
bool header_safe(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

// Lower-cases byte by byte through unsigned char, so bytes above 0x7F do not reach tolower as
// negative values.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The charset parameter of a Content-Type value, lower-cased and unquoted ("" when none).
std::string charset_of(std::string_view content_type) {
  const std::string lowered = lower_ascii(content_type);
  size_t pos = 0;
  // Each ';' starts a parameter. For "text/html; Charset=\"ISO-8859-1\"" the lowered text gives
  // iso-8859-1 once the trailing blanks and the quotes are removed.
  while ((pos = lowered.find(';', pos)) != std::string::npos) {
    ++pos;
    size_t start = lowered.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    // `pos` already points past this ';', so the next search moves on to the following parameter.
    if (lowered.compare(start, 8, "charset=") != 0) continue;
    start += 8;
    size_t end = lowered.find(';', start);
    std::string value = lowered.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

// Converts `bytes` from `charset` to UTF-8; a byte that cannot be converted becomes U+FFFD.
// Returns nothing when the charset is unknown.
std::optional<std::string> convert_to_utf8(const std::string& bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<iconv_t, IconvClose> owner(new iconv_t(cd));

  std::string out;
  // Reserves 1.5 times the input, since a single-byte charset can turn one byte into two UTF-8
  // bytes.
  out.reserve(bytes.size() + bytes.size() / 2);
  // iconv's signature takes a non-const input pointer.
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* o = buffer;
    size_t o_left = sizeof buffer;
    // iconv moves `in`, `in_left` and `o` forward by what it converted, so each pass appends only
    // the bytes that landed in `buffer`.
    const size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the 4096-byte buffer is full; the loop empties it and carries on from where
    // the input stopped.
    if (errno == E2BIG) continue;
    // EILSEQ or a sequence cut off at the end: replace one byte and go on.
    out += REPLACEMENT_CHARACTER;
    ++in;
    --in_left;
    // Resets the converter's shift state, so the byte after the skipped one is read from a clean
    // state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buffer;
  size_t o_left = sizeof buffer;
  // The flushing call writes any closing shift sequence the target needs before the text ends.
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buffer, static_cast<size_t>(o - buffer));
  return out;
}

// Starts from curl's generic text for the code and adds the detail from the error buffer in
// parentheses, with trailing newlines removed, only when the detail says something different.
std::string transport_error(CURLcode rc, const char* detail) {
  std::string text = curl_easy_strerror(rc);
  if (detail && *detail) {
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    if (!d.empty() && d != text) text += " (" + d + ")";
  }
  return text;
}

}  // namespace

std::string HttpResponse::text() const {
  // With no charset parameter the body is read as UTF-8.
  std::string charset = charset_of(content_type);
  if (charset.empty()) charset = "utf-8";
  if (auto converted = convert_to_utf8(body, charset)) return *converted;
  // An unknown charset is read as UTF-8 rather than dropping what the server said.
  return convert_to_utf8(body, "utf-8").value_or(std::string());
}

Result<void> http_client_ready() { return global_init(); }

Result<HttpResponse> http_request(const HttpRequest& request) {
  // The stored initialisation failure is passed on, so every request reports the same text.
  if (auto ready = global_init(); !ready) return std::unexpected(ready.error());

  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("HTTP client could not be created"));
  CURL* h = easy.get();

  Slist headers;
  for (const auto& [name, value] : request.headers) {
    // A name holding ':' or nothing at all would not form one header line. The error quotes the
    // name only when it holds no CR, LF or NUL.
    if (!header_safe(name) || !header_safe(value) || name.empty() || name.find(':') != std::string::npos) {
      return std::unexpected("invalid header " + (header_safe(name) ? "\"" + name + "\"" : std::string("name")));
    }
    // libcurl sends a header with an empty value when it is written as "Name;"; "Name: " with
    // nothing after it would remove the header instead.
    if (!append_header(headers, value.empty() ? name + ";" : name + ": " + value)) {
      return std::unexpected(std::string("out of memory"));
    }
  }
  // Large POST bodies would otherwise wait for "100 Continue" and carry a header nobody set.
  if (request.method == "POST" && !append_header(headers, "Expect:")) {
    return std::unexpected(std::string("out of memory"));
  }

  // Must outlive curl_easy_perform, which writes its detailed error text here.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  HttpResponse response;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only web addresses: a configured URL must never reach files or other schemes.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  // At most 10 redirects are followed before the transfer fails.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Threads other than the main one make requests; signals for DNS time-outs would hit any of them.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.low_speed_time.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl reads the body from `request.body` during the transfer without copying it, so the
    // request has to stay alive until perform returns, which the reference parameter ensures.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  } else if (request.method != "GET") {
    // Methods other than GET and POST are sent as a custom verb, with a body only when one is
    // given.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    }
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Both sinks exist, but only one is registered, so `sink.over` stays false while streaming and
  // the size checks below apply only to the buffered path.
  StreamSink stream{h, &request};
  CappedBody sink{&response.body, request.max_body_bytes};
  if (request.on_body) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, pass_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  }

  const CURLcode rc = curl_easy_perform(h);
  // Checked before `rc`, which is CURLE_WRITE_ERROR in this case too and would otherwise be
  // reported as a transport failure.
  if (stream.stopped) return std::unexpected(std::string("stopped by the receiver"));
  // A write error caused by the size cap is not a failure of the connection: the status still
  // decides what happens.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.over))
    return std::unexpected(transport_error(rc, error_buffer));

  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // A 2xx answer cut short is an error; any other status comes back with its body truncated to the
  // limit.
  if (sink.over && response.status >= 200 && response.status <= 299) {
    return std::unexpected("the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes");
  }
  const char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) response.content_type = content_type;
  response.reason = reason_phrase(response.status);
  return response;
}

// Status 404 gives "404 Not Found"; 599 gives just "599" because reason_phrase returns "" for it.
std::string status_text(const HttpResponse& response) {
  std::string text = std::to_string(response.status);
  if (!response.reason.empty()) text += " " + response.reason;
  return text;
}

std::string join_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base).append(path);
}

// Codes missing from the table, including ones that are in use elsewhere, give "", which
// status_text leaves out.
std::string reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace orbanel
