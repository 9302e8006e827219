// A few connections of one kind, each lent to one request at a time; a request that finds none
// idle waits until one comes back.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace orbanel::server::store {

template <class Owner>  // a unique_ptr to the database's connection handle
class Pool {
 public:
  using Handle = typename Owner::pointer;

  explicit Pool(std::vector<Owner> conns) : conns_(std::move(conns)) {
    for (auto& c : conns_) idle_.push_back(c.get());
  }

  // `body(handle)`'s answer; the handle goes back to the pool however the body ends.
  template <class Body>
  auto with(Body&& body) {
    Handle handle;
    {
      std::unique_lock lock(mutex_);
      available_.wait(lock, [&] { return !idle_.empty(); });
      handle = idle_.back();
      idle_.pop_back();
    }
    struct GiveBack {
      Pool& pool;
      Handle handle;
      ~GiveBack() {
        {
          std::lock_guard lock(pool.mutex_);
          pool.idle_.push_back(handle);
        }
        pool.available_.notify_one();
      }
    } give_back{*this, handle};
    return body(handle);
  }

 private:
  std::vector<Owner> conns_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Handle> idle_;
};

}  // namespace orbanel::server::store
