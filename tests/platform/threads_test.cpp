// The thread facility: every unit runs exactly once, on several threads when asked for.
#include "platform/threads.h"

#include <gtest/gtest.h>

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

TEST_P(RunParallelSpread, RunsEveryUnitExactlyOnce) {
  std::vector<std::atomic<int>> runs(GetParam().count);
  RunParallel(
      runs.size(), GetParam().threads,
      [](void* context, std::size_t i) { (*static_cast<std::vector<std::atomic<int>>*>(context))[i]++; },
      &runs);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "unit " << i;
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
      [](void* context, std::size_t) {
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
