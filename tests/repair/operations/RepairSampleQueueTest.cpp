#include "core/repair/operations/RepairSampleQueue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairSampleQueueTest, KeepsTheFirstTwentySamplesUnderConcurrentWriters) {
  RepairSampleQueue queue;
  for (int i = 0; i < 19; ++i) queue.EnqueueSample(fmt::format("s{}", i));
  queue.EnqueueSample("twentieth");
  queue.EnqueueSample("dropped");
  ASSERT_EQ(queue.Samples().size(), 20u);
  EXPECT_EQ(queue.Samples().front(), "s0");
  EXPECT_EQ(queue.Samples().back(), "twentieth");

  RepairSampleQueue shared;
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 8; ++w) {
      workers.emplace_back([&shared, w] {
        for (int i = 0; i < 100; ++i) shared.EnqueueSample(std::to_string(w * 1000 + i));
      });
    }
  }
  const auto samples = shared.Samples();
  EXPECT_EQ(samples.size(), 20u);
  EXPECT_EQ(std::set<std::string>(samples.begin(), samples.end()).size(), 20u);
}

}  // namespace
}  // namespace kovra
