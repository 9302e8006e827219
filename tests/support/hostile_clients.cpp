/*
 * Test clients that misbehave toward a server on 127.0.0.1. RawConnection is a plain TCP socket
 * from a chosen source address; raw_status sends one raw request through it and reads back the
 * HTTP status. HostileCrowd connects all its silent, trickling and flooding members before its
 * constructor returns, then a background thread keeps them busy at the plan's pace and reconnects
 * any the server drops, until destruction stops it.
 */
#include "support/hostile_clients.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace orbanel::test {

using namespace std::chrono;

// Binding first makes the server see the connection coming from source; any failure leaves fd_ at
// -1, so send returns false.
RawConnection::RawConnection(const std::string& source, int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

bool RawConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
    // SIGPIPE.
    const auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

RawConnection::Reply RawConnection::read_until_closed(milliseconds wait) {
  Reply reply;
  const auto start = steady_clock::now();
  const auto end = start + wait;
  char buf[16 * 1024];
  while (fd_ >= 0) {
    // Each poll waits only for the time left; closed stays false if the wait runs out first.
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      reply.closed = true;
      reply.after = duration_cast<milliseconds>(steady_clock::now() - start);
      break;
    }
    reply.text.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

// Never blocks: nothing readable means open; a peeked end of stream or error means closed, and
// peeking leaves pending bytes unread.
bool RawConnection::closed_by_server() {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  const auto n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n <= 0;
}

bool make_test_certificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
  return std::system(make.c_str()) == 0;
}

int raw_status(const std::string& source, int port, const std::string& request, milliseconds wait) {
  RawConnection c(source, port);
  if (!c.valid() || !c.send(request)) return 0;
  const auto reply = c.read_until_closed(wait);
  // "HTTP/1.1 " is nine characters, so the status sits at 9 to 11; e.g. "HTTP/1.1 503 ..." gives
  // 503, and 0 stands for no connection or no usable reply.
  if (!reply.text.starts_with("HTTP/1.1 ") || reply.text.size() < 12) return 0;
  return std::atoi(reply.text.substr(9, 3).c_str());
}

HostileCrowd::HostileCrowd(Plan plan) : plan_(std::move(plan)) {
  std::size_t next = 0;
  // Sources are dealt round robin across all kinds, so at least one is needed; with two, three
  // silent members then one trickling get 0, 1, 0, 1.
  const auto add = [&](Kind kind, int count) {
    for (int i = 0; i < count; ++i)
      members_.push_back(Member{kind, plan_.sources[next++ % plan_.sources.size()], nullptr});
  };
  add(Kind::silent, plan_.silent);
  add(Kind::trickling, plan_.trickling);
  add(Kind::flooding, plan_.flooding);
  // Connected before the constructor returns, so that the server holds them all from then on.
  for (Member& m : members_) {
    m.conn = std::make_unique<RawConnection>(m.source, plan_.port);
    ++made_;
  }
  thread_ = std::thread([this] { run(); });
}

HostileCrowd::~HostileCrowd() {
  stop_ = true;
  thread_.join();
}

int HostileCrowd::open() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const Member& m : members_) n += m.conn && m.conn->valid() ? 1 : 0;
  return n;
}

void HostileCrowd::run() {
  static const std::string header =
      "POST /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ot_dev_guess\r\nContent-Type: "
      "application/json\r\nContent-Length: 100\r\n\r\n";
  // Ten characters of name plus CRLF make twelve, so each filler line is exactly 4096 bytes.
  const std::string line = "X-Filler: " + std::string(4096 - 12, 'f') + "\r\n";
  while (!stop_) {
    {
      std::lock_guard lock(mutex_);
      for (Member& m : members_) {
        // A missing, failed or server-closed connection is replaced and its request restarts; if
        // the new one fails, the member waits a pass.
        if (!m.conn || !m.conn->valid() || m.conn->closed_by_server()) {
          m.conn = std::make_unique<RawConnection>(m.source, plan_.port);
          m.sent = 0;
          ++made_;
          if (!m.conn->valid()) continue;
        }
        bool ok = true;
        switch (m.kind) {
          case Kind::silent: break;
          case Kind::trickling:
            // The header a byte at a time, then the body the same way, as long as the server listens.
            ok = m.conn->send(std::string(1, m.sent < header.size() ? header[m.sent] : ' '));
            ++m.sent;
            break;
          case Kind::flooding:
            // Flooding opens a request once, then adds one filler header line per pass and never
            // ends the header block.
            if (m.sent == 0) ok = m.conn->send("GET /api/team-summary HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            ok = ok && m.conn->send(line);
            ++m.sent;
            break;
        }
        if (!ok) m.conn.reset();
      }
    }
    std::this_thread::sleep_for(plan_.pace);
  }
}

}  // namespace orbanel::test
