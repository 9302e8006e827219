// A token bucket per key (a client address, a member): the budgets of requests the server
// spends before and after it knows who is asking.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/base/clock.h"

namespace orbanel::server {

// `burst` requests at once, then `per_second`.
class RateLimiter {
 public:
  RateLimiter(double burst, double per_second) : burst_(burst), per_second_(per_second) {}
  [[nodiscard]] bool allow(const std::string& key, MonoInstant now);
  // Gives back what `allow` took (the request turned out to be a member's).
  void refund(const std::string& key);

 private:
  struct Bucket {
    double tokens;
    MonoInstant at;
  };
  double burst_;
  double per_second_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  MonoInstant last_prune_{};
};

}  // namespace orbanel::server
