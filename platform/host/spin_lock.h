// A lock for records that are touched seldom and briefly: the Win32 tool's run-time has no
// std::mutex. Takes std::lock_guard.
#pragma once

#include <atomic>

namespace sfx::host {

class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

}  // namespace sfx::host
