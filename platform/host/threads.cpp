#include "platform/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace sfx {

namespace {

struct Queue {
  std::atomic<std::size_t> next{0};
  std::size_t count;
  ParallelTask task;
  void* context;

  void Drain(unsigned thread) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(context, i, thread);
  }
};

}  // namespace

void RunParallel(std::size_t count, unsigned threads, ParallelTask task, void* context) {
  Queue queue{.count = count, .task = task, .context = context};
  const std::size_t extra = std::min<std::size_t>(count, std::max(threads, 1u)) - (count > 0 ? 1 : 0);
  std::vector<std::thread> pool;
  pool.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) {
    try {
      pool.emplace_back([&queue, thread = static_cast<unsigned>(t + 1)] { queue.Drain(thread); });
    } catch (const std::system_error&) {
      break;  // the threads that did start, and this one, share the rest
    }
  }
  queue.Drain(0);
  for (std::thread& thread : pool) thread.join();
}

unsigned ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace sfx
