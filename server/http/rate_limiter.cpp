#include "http/rate_limiter.h"

#include <algorithm>
#include <chrono>

namespace orbanel::server {

bool RateLimiter::allow(const std::string& key, MonoInstant now) {
  std::lock_guard lock(mutex_);
  // Keys come from clients (every address of an IPv6 network is one): buckets that have filled
  // up again are the same as none and go, now and then, so the map stays as large as the
  // clients of the last minute.
  if (buckets_.size() > 4096 && now - last_prune_ > std::chrono::seconds(10)) {
    last_prune_ = now;
    std::erase_if(buckets_, [&](const auto& entry) {
      const double elapsed = std::chrono::duration<double>(now - entry.second.at).count();
      return entry.second.tokens + elapsed * per_second_ >= burst_;
    });
  }
  auto [it, added] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  if (elapsed > 0) {
    b.tokens = std::min(burst_, b.tokens + elapsed * per_second_);
    b.at = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

void RateLimiter::refund(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = buckets_.find(key);
  if (it != buckets_.end()) it->second.tokens = std::min(burst_, it->second.tokens + 1.0);
}

}  // namespace orbanel::server
