// A real HTTP server for tests, on 127.0.0.1 with a port the system picks, running in its own
// thread. It records every request (method, path, headers, body) and answers through one
// handler that each test sets.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orbanel::test {

struct RecordedRequest {
  std::string method;
  std::string path;  // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, by case-insensitive name ("" when absent).
  [[nodiscard]] std::string header(std::string_view name) const;
  [[nodiscard]] bool has_header(std::string_view name) const;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Starts listening at once; the default handler answers 200 with an empty body.
  TestServer();
  // Lets held and stalled handlers go, stops the server and joins its thread.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string base_url() const;

  // Answers every method and path; called on the server's worker threads after recording.
  void set_handler(Handler handler);

  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::size_t request_count() const;
  // Waits until at least `n` requests were recorded.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void clear_requests();

  // For handlers: blocks until release() (or the server shuts down); true when released.
  bool hold();
  // Lets every current and later hold() go on, until rearm().
  void release();
  void rearm();
  // Waits until at least `n` handlers are blocked in hold().
  bool wait_for_held(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // For handlers: answers `status` with `first_part` of a body that never ends (a byte now and
  // then, until the client goes away or the server shuts down).
  void never_ending_body(httplib::Response& res, int status, std::string first_part);
  // For handlers: sends the status line and headers of a 1000-byte answer, then hangs up.
  static void drop_connection(httplib::Response& res);

 private:
  void record_and_answer(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
  bool stopping_ = false;
  int held_ = 0;
};

}  // namespace orbanel::test
