// Work spread over threads, behind one interface: std::thread on POSIX, Win32 threads in the
// Windows builds (whose run-time has no std::thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// One unit of work: the index of the unit, with the caller's context and the number of the thread
// that runs it (below the threads asked for, the calling thread's 0), so that each thread can have
// its own work area. It must not throw.
using ParallelTask = void (*)(void* context, std::size_t index, unsigned thread);

// Runs task(context, i, thread) for every i below count on at most threads threads, the calling
// thread among them. Each thread takes the next index not yet taken, so units start in ascending order
// but may end in any. Returns when every unit has ended. A thread that cannot be started leaves
// its share to the others, so the work is done even with no extra thread at all.
void RunParallel(std::size_t count, unsigned threads, ParallelTask task, void* context);

// The processors this process may run on, at least 1.
unsigned ProcessorCount();

// A count that threads add to and read side by side, in no order with anything else. (The stub's
// run-time has no <atomic>; the compilers' own operations are the same on every target.)
class SharedCount {
 public:
  // Returns the count before.
  std::uint64_t Add(std::uint64_t n) { return __atomic_fetch_add(&value_, n, __ATOMIC_RELAXED); }
  std::uint64_t Get() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }

 private:
  std::uint64_t value_ = 0;
};

}  // namespace sfx
