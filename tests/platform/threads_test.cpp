// The thread facility: every unit runs exactly once, on several threads when asked for.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace sfx::test {
namespace {

struct SpreadCase {
  std::size_t count;
  unsigned threads;
};

void PrintTo(const SpreadCase& c, std::ostream* os) {
  *os << c.count << " units on " << c.threads << " threads";
}

class RunParallelSpread : public testing::TestWithParam<SpreadCase> {};

TEST_P(RunParallelSpread, RunsEveryUnitExactlyOnceOnAThreadOfItsOwnNumber) {
  struct Runs {
    std::vector<std::atomic<int>> count;
    std::vector<std::atomic<unsigned>> thread;
  } runs{std::vector<std::atomic<int>>(GetParam().count),
         std::vector<std::atomic<unsigned>>(GetParam().count)};
  RunParallel(
      GetParam().count, GetParam().threads,
      [](void* context, std::size_t i, unsigned thread) {
        auto& r = *static_cast<Runs*>(context);
        r.count[i]++;
        r.thread[i] = thread;
      },
      &runs);
  for (std::size_t i = 0; i < GetParam().count; ++i) {
    EXPECT_EQ(runs.count[i].load(), 1) << "unit " << i;
    EXPECT_LT(runs.thread[i].load(), std::max(GetParam().threads, 1u)) << "unit " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunParallelSpread,
                         testing::Values(SpreadCase{0, 4}, SpreadCase{1, 1}, SpreadCase{1, 8},
                                         SpreadCase{5, 2}, SpreadCase{100, 3}, SpreadCase{100, 64},
                                         SpreadCase{3, 0}));

TEST(RunParallel, RunsUnitsSideBySide) {
  // Units 0 and 1 each wait for the other to start: on one thread they would wait in vain.
  struct Meeting {
    std::atomic<int> started{0};
    std::atomic<bool> met{true};
  } meeting;
  RunParallel(
      2, 2,
      [](void* context, std::size_t, unsigned) {
        auto& m = *static_cast<Meeting*>(context);
        m.started++;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m.started.load() < 2) {
          if (std::chrono::steady_clock::now() > give_up) {
            m.met = false;
            return;
          }
          std::this_thread::yield();
        }
      },
      &meeting);
  EXPECT_TRUE(meeting.met.load());
}

TEST(ProcessorCount, IsAtLeastOne) { EXPECT_GE(ProcessorCount(), 1u); }

}  // namespace
}  // namespace sfx::test
