/*
 * Runs an httplib server on a system-chosen loopback port in its own thread, routing every method
 * and path to record_and_answer(), which records the request and then calls the current handler.
 * One mutex guards the handler, the recorded requests and the hold state, and one condition
 * variable, changed_, wakes every kind of waiter. The destructor sets stopping_ first so held and
 * streaming handlers end before the server stops.
 */
#include "support/test_server.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <strings.h>

namespace orbanel::test {

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Lengths are compared first, so strncasecmp over k.size() matches whole names; a repeated
    // header gives its first value.
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) return true;
  }
  return false;
}

TestServer::TestServer() {
  // A client that hangs up mid-answer must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  handler_ = [](const httplib::Request&, httplib::Response& res) { res.status = 200; };
  auto route = [this](const httplib::Request& req, httplib::Response& res) { record_and_answer(req, res); };
  server_.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route).Delete(".*", route);
  server_.Options(".*", route);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fputs("test server: cannot bind 127.0.0.1\n", stderr);
    std::abort();
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing before the accept loop runs, so wait for it.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop() so handlers blocked in hold() or in a never-ending body return and the
    // thread can be joined.
    stopping_ = true;
  }
  changed_.notify_all();
  server_.stop();
  thread_.join();
}

std::string TestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TestServer::record_and_answer(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    RecordedRequest r{req.method, req.path, {}, req.body};
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    requests_.push_back(std::move(r));
    // Copied and called outside the lock, so a handler may call hold() or other locking members,
    // and set_handler() mid-request does not change it.
    handler = handler_;
  }
  changed_.notify_all();
  handler(req, res);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool TestServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void TestServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool TestServer::hold() {
  std::unique_lock lock(mutex_);
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || stopping_; });
  --held_;
  // False means the wait ended because the server is stopping.
  return released_;
}

void TestServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void TestServer::rearm() {
  std::lock_guard lock(mutex_);
  released_ = false;
}

bool TestServer::wait_for_held(int n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

void TestServer::never_ending_body(httplib::Response& res, int status, std::string first_part) {
  res.status = status;
  res.set_chunked_content_provider(
      "application/json", [this, first = std::move(first_part), sent = false](size_t, httplib::DataSink& sink) mutable {
        if (!sent) {
          sent = true;
          if (!first.empty() && !sink.write(first.data(), first.size())) return false;
        }
        std::unique_lock lock(mutex_);
        // Each call waits up to 50 ms, ending the body early when the server is stopping, and
        // otherwise writes one space.
        if (changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; })) return false;
        lock.unlock();
        // The write fails once the client has hung up, which ends the answer.
        return sink.write(" ", 1);
      });
}

void TestServer::drop_connection(httplib::Response& res) {
  res.status = 200;
  // The provider fails at once, so the declared 1000 bytes never follow the headers and the
  // connection ends.
  res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

}  // namespace orbanel::test
