// The connection layer on real sockets on 127.0.0.1, with handlers of the test's own: deadlines
// for the header, the body and the TLS handshake whatever the client trickles; caps on the
// header and on connections per address and in total; the 100-continue exchange; and the two
// lanes, so that a read is answered while every upload worker is busy.
#include "http/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>

#include "support/hostile_clients.h"
#include "support/test_support.h"

namespace orbanel::server {
namespace {

using namespace std::chrono;
using test::RawConnection;
using ::testing::StartsWith;

// Builds a bare GET with only a Host field. `extra` must be complete header lines, each ending in
// CRLF, and the final blank line ends the header.
std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// GET answers at once on the read lane; POST answers with the body's size on the upload lane,
// after waiting while `hold_uploads` is set.
class TransportTest : public ::testing::Test {
 protected:
  // Starts the transport with the given limits, and with TLS when a certificate and key path pair
  // is passed. The port is read back from the running transport.
  void start(TransportLimits limits, std::optional<std::pair<std::string, std::string>> tls = std::nullopt) {
    TransportOptions o;
    o.limits = limits;
    if (tls) {
      o.tls_cert = tls->first;
      o.tls_key = tls->second;
    }
    HttpHandlers h;
    // The lane depends on the method alone: every POST competes for upload workers and every other
    // request for read workers.
    h.lane = [](const HttpRequest& r) { return r.method == "POST" ? Lane::upload : Lane::read; };
    // screen never answers, so every request goes on to admit.
    h.screen = [](const HttpRequest&) { return std::optional<HttpResponse>{}; };
    h.admit = [this](const HttpRequest& r) {
      // A non-POST is answered at once from admit. A POST gets no immediate answer but a function
      // that receives the body.
      if (r.method != "POST") return Admission{text(200, "read " + r.target), {}};
      return Admission{std::nullopt, [this](std::string body) {
                         // Each upload announces itself under the mutex and then blocks until
                         // hold_uploads is cleared. This lets a test fill every upload worker and
                         // count how many are busy.
                         std::unique_lock lock(mutex);
                         ++uploads_started;
                         changed.notify_all();
                         changed.wait(lock, [&] { return !hold_uploads; });
                         return text(200, "stored " + std::to_string(body.size()));
                       }};
    };
    // Refusals made by the transport itself, such as 413 or 431, come back as plain text carrying
    // their status and reason.
    h.refusal = [](int status, const std::string& reason) { return text(status, reason); };
    h.log = [](const HttpRequest&, const HttpResponse&) {};
    auto t = HttpTransport::start(std::move(o), std::move(h));
    ASSERT_TRUE(t) << t.error();
    transport = std::move(*t);
    port = transport->port();
  }
  // Uploads are released before stop, so no worker is left waiting on the condition while the
  // transport shuts down.
  void TearDown() override {
    release_uploads();
    if (transport) transport->stop();
  }

  static HttpResponse text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain";
    r.body = std::move(body);
    return r;
  }
  void release_uploads() {
    std::lock_guard lock(mutex);
    hold_uploads = false;
    changed.notify_all();
  }

  std::unique_ptr<HttpTransport> transport;
  int port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool hold_uploads = false;
  // Counts upload handlers that have begun; it is read and written only under `mutex`.
  int uploads_started = 0;
};

TEST_F(TransportTest, HeaderAndBodyHaveDeadlinesWhateverTheClientTrickles) {
  TransportLimits l;
  // Both deadlines are 800 ms. Every row must be cut off well inside 4 s, whether the client is
  // silent or keeps sending a byte every 100 ms.
  l.header_timeout = milliseconds(800);
  l.body_timeout_floor = milliseconds(800);
  start(l);
  const std::string upload = "POST /u HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
  struct Row {
    const char* name;
    std::string first;  // sent at once
    bool trickle;       // then a byte every 100 ms
  };
  const std::vector<Row> rows = {
      {"silent", "", false},
      {"header a byte at a time", "", true},
      {"header half sent, then silent", "GET /r HTTP/1.1\r\nHos", false},
      {"body a byte at a time", upload, true},
      {"body half sent, then silent", upload + std::string(500, 'x'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawConnection c("127.0.0.1", port);
    ASSERT_TRUE(c.valid());
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(c.send(row.first));
    bool closed = false;
    // Polls for at most 60 × 100 ms = 6 s. For a trickling client, a send that fails also counts
    // as the server having closed.
    for (int i = 0; i < 60 && !closed; ++i) {
      std::this_thread::sleep_for(milliseconds(100));
      closed = c.closed_by_server() || (row.trickle && !c.send("a"));
    }
    EXPECT_TRUE(closed) << "still open after 6 s";
    EXPECT_LT(steady_clock::now() - t0, seconds(4));
    // The request is never completed, so whatever arrived must not be a success from a handler.
    EXPECT_EQ(c.read_until_closed(milliseconds(100)).text.find("200 OK"), std::string::npos);
  }
  // The body's deadline grows with its declared size: a fast client is not cut off.
  RawConnection fast("127.0.0.1", port);
  // The 1000-byte body goes out in one send, far inside its deadline, and must be stored.
  ASSERT_TRUE(fast.send(upload + std::string(1000, 'x')));
  EXPECT_THAT(fast.read_until_closed(seconds(10)).text, StartsWith("HTTP/1.1 200 OK"));
}

TEST_F(TransportTest, TheHeaderIsCappedInFieldsAndBytes) {
  TransportLimits l;
  // Twenty fields is the cap. fields(20, 1) plus the Host line makes 21 fields, one over, while
  // fields(10, 10) plus Host makes 11.
  l.max_header_fields = 20;
  l.max_header_bytes = 4096;
  start(l);
  // Makes n header lines named X-F0, X-F1 and so on, each with `size` bytes of value.
  auto fields = [](int n, std::size_t size) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-F" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return out;
  };
  struct Row {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Row> rows = {
      {"a few small fields", get("/r", fields(10, 10)), 200},
      {"one field over the count", get("/r", fields(20, 1)), 431},
      {"thousands of short lines", get("/r", fields(5000, 1)), 431},
      {"one field over the bytes", get("/r", fields(1, 5000)), 431},
      {"a target over the bytes", get("/" + std::string(5000, 'r')), 431},
      {"not HTTP", "HELLO\x01\r\n\r\n", 400},
  };
  // Oversized headers get 431 and a first line that is not HTTP gets 400. A request within both
  // caps reaches the read handler and gets 200.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(test::raw_status("127.0.0.1", port, row.request), row.status);
  }
}

TEST_F(TransportTest, ConnectionsAreCappedPerAddressAndInTotal) {
  TransportLimits l;
  // The caps are 3 per address and 5 in total. The long header deadline keeps idle held
  // connections open for the whole test instead of timing them out.
  l.max_connections_per_address = 3;
  l.max_connections = 5;
  l.header_timeout = seconds(30);
  start(l);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
  // The pause lets the server accept and count the held connections before the next one arrives.
  std::this_thread::sleep_for(milliseconds(200));
  RawConnection fourth("127.0.0.2", port);
  EXPECT_TRUE(fourth.read_until_closed(seconds(2)).closed) << "a fourth from the same address";
  EXPECT_EQ(test::raw_status("127.0.0.3", port, get("/r")), 200) << "another address is served";
  // That connection's place is given back a moment after the client has read the answer.
  std::this_thread::sleep_for(milliseconds(300));
  held.push_back(std::make_unique<RawConnection>("127.0.0.3", port));
  // The three from .2 and these two make five, the total cap, so a sixth address is refused
  // although it holds no connection of its own.
  held.push_back(std::make_unique<RawConnection>("127.0.0.4", port));
  std::this_thread::sleep_for(milliseconds(200));
  RawConnection sixth("127.0.0.5", port);
  EXPECT_TRUE(sixth.read_until_closed(seconds(2)).closed) << "over the total";

  // A closed connection gives its place back.
  held.erase(held.begin());
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(test::raw_status("127.0.0.2", port, get("/r")), 200);
}

TEST_F(TransportTest, ReadsAreAnsweredWhileEveryUploadWorkerIsBusy) {
  TransportLimits l;
  // There are two workers per lane and six uploads are sent, so two run and block while four wait
  // for an upload worker.
  l.upload_workers = 2;
  l.read_workers = 2;
  start(l);
  // This is set before any upload is sent, so the first two handlers to start will block.
  hold_uploads = true;
  const std::string upload = "POST /u HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
  std::vector<std::future<int>> uploads;
  for (int i = 0; i < 6; ++i) {
    uploads.push_back(std::async(std::launch::async, [&] { return test::raw_status("127.0.0.1", port, upload); }));
  }
  {
    std::unique_lock lock(mutex);
    // Waits until both upload workers are inside their handlers, which is when the upload lane is
    // full.
    ASSERT_TRUE(changed.wait_for(lock, seconds(10), [&] { return uploads_started == 2; }));
  }
  for (int i = 0; i < 5; ++i) {
    httplib::Client c("127.0.0.1", port);
    // Each read has a 2 s timeout, so a read queued behind the blocked uploads would fail the
    // ASSERT below.
    c.set_read_timeout(2, 0);
    auto res = c.Get("/team");
    ASSERT_TRUE(res) << "a read waited behind the uploads";
    EXPECT_EQ(res->body, "read /team");
  }
  release_uploads();
  // Once released, every upload finishes with 200, including the four that were queued.
  for (auto& u : uploads) EXPECT_EQ(u.get(), 200);
}

TEST_F(TransportTest, AClientThatAsksFirstIsToldBeforeItSendsTheBody) {
  TransportLimits l;
  // The body cap is 1000 bytes, so the 5-byte upload is invited and the 5000-byte one is refused
  // on its declared length.
  l.max_body_bytes = 1000;
  start(l);
  RawConnection small("127.0.0.1", port);
  ASSERT_TRUE(small.send("POST /u HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  char buf[64] = {};
  // This first read expects only the interim line, before any byte of the body is sent.
  ASSERT_GT(::recv(small.fd(), buf, sizeof buf - 1, 0), 0);
  EXPECT_STREQ(buf, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(small.send("12345"));
  const auto reply = small.read_until_closed(seconds(5));
  EXPECT_THAT(reply.text, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_NE(reply.text.find("stored 5"), std::string::npos);

  RawConnection large("127.0.0.1", port);
  ASSERT_TRUE(large.send("POST /u HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n"));
  // The 413 arrives without the client sending any of the 5000-byte body.
  EXPECT_THAT(large.read_until_closed(seconds(5)).text, StartsWith("HTTP/1.1 413 "));
}

TEST_F(TransportTest, TheTlsHandshakeHasADeadline) {
  test::TempDir keys;
  const auto cert = keys.path() / "cert.pem";
  const auto key = keys.path() / "key.pem";
  // Makes a self-signed pair for the test; the client below trusts exactly this certificate.
  ASSERT_TRUE(test::make_test_certificate(cert, key)) << "openssl could not make a test certificate";
  TransportLimits l;
  // Handshakes that do not finish within 800 ms are dropped.
  l.handshake_timeout = milliseconds(800);
  start(l, std::pair{cert.string(), key.string()});
  struct Row {
    const char* name;
    std::string sent;
  };
  const std::vector<Row> rows = {{"silent", ""}, {"the first bytes of a hello", std::string("\x16\x03\x01\x02", 4)}};
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (const Row& row : rows) {
    stalled.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
    // Opens two stalled connections from 127.0.0.2. One sends nothing, and the other sends only a
    // few bytes that begin a handshake and then stops.
    ASSERT_TRUE(stalled.back()->send(row.sent));
  }
  // A real client is served meanwhile.
  httplib::SSLClient tls("127.0.0.1", port);
  // The client verifies the server against the test certificate, so the served request proves a
  // full handshake completes while the stalled ones are pending.
  tls.set_ca_cert_path(cert.c_str());
  tls.enable_server_certificate_verification(true);
  auto res = tls.Get("/r");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "read /r");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto reply = stalled[i]->read_until_closed(seconds(5));
    EXPECT_TRUE(reply.closed);
    // Each stalled connection must be closed by the server in under 3 s, past the 800 ms deadline
    // but well short of the 5 s the read would wait.
    EXPECT_LT(reply.after, seconds(3));
  }
}

}  // namespace
}  // namespace orbanel::server
