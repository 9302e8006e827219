// Raw TCP clients for the server's defences: a connection from a chosen loopback address
// (127.0.0.2, 127.0.0.3, ... are all this machine, so one host plays many clients), one request
// sent as bytes, and connections that send nothing, trickle, or flood the header.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbanel::test {

// A connected socket, closed on destruction; invalid when the connection failed.
class RawConnection {
 public:
  // Connects to 127.0.0.1:`port` from `source` (an address of 127/8).
  RawConnection(const std::string& source, int port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // False once the server has closed or reset the connection.
  bool send(const std::string& bytes);
  // What arrives until the server closes or `wait` passes.
  struct Reply {
    std::string text;
    bool closed = false;
    std::chrono::milliseconds after{0};  // when it closed
  };
  Reply read_until_closed(std::chrono::milliseconds wait);
  // Whether the server has closed the connection (without waiting).
  [[nodiscard]] bool closed_by_server();
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A self-signed certificate for 127.0.0.1 and its key, as PEM files (openssl); false on failure.
[[nodiscard]] bool make_test_certificate(const std::filesystem::path& cert, const std::filesystem::path& key);

// The status of the one response to `request` sent from `source`, or 0 when none came.
int raw_status(const std::string& source, int port, const std::string& request,
               std::chrono::milliseconds wait = std::chrono::seconds(10));

// Hostile connections held open on a thread of their own until destroyed: `silent` connect and
// send nothing; `trickling` send a request header a byte at a time every `pace`; `flooding` send
// header lines of 4 KiB without end. Each kind is spread over `sources` round robin, and a
// connection the server closes is opened again.
class HostileCrowd {
 public:
  struct Plan {
    int port = 0;
    std::vector<std::string> sources{"127.0.0.2"};
    int silent = 0;
    int trickling = 0;
    int flooding = 0;
    std::chrono::milliseconds pace{100};
  };
  explicit HostileCrowd(Plan plan);
  ~HostileCrowd();
  HostileCrowd(const HostileCrowd&) = delete;
  HostileCrowd& operator=(const HostileCrowd&) = delete;

  // Connections open now, and connections made so far.
  [[nodiscard]] int open() const;
  [[nodiscard]] long made() const { return made_.load(); }

 private:
  enum class Kind { silent, trickling, flooding };
  struct Member {
    Kind kind;
    std::string source;
    std::unique_ptr<RawConnection> conn;
    std::size_t sent = 0;
  };
  void run();

  Plan plan_;
  std::vector<Member> members_;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<long> made_{0};
  std::thread thread_;
};

}  // namespace orbanel::test
