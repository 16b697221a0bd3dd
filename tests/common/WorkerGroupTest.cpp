#include "core/common/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/common/BoundedChannel.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(WorkerGroupTest, TheFirstFailureStopsTheOthersAndIsRethrownAfterAllEnded) {
  std::atomic<int> ended{0};
  WorkerGroup group("test");
  BoundedChannel<int> never(1);
  // Two workers wait on an empty channel; only the group's stop can wake them.
  group.StartMany(2, [&](std::stop_token stop) {
    never.Receive(stop);
    ++ended;
  });
  group.Start([](std::stop_token) { throw IoError("The first failure."); });
  try {
    group.Join();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "The first failure.");
  }
  EXPECT_TRUE(group.Failed());
  EXPECT_EQ(ended.load(), 0) << "the waiting workers ended by cancellation, not by a value";
}

TEST(WorkerGroupTest, CancellationIsNoFailureAndTheCallersTokenStopsTheGroup) {
  std::stop_source caller;
  std::atomic<bool> sawStop{false};
  {
    WorkerGroup group("test", caller.get_token());
    group.Start([&](std::stop_token stop) {
      BoundedChannel<int> never(1);
      try {
        never.Receive(stop);
      } catch (const OperationCanceledError&) {
        sawStop = true;
        throw;
      }
    });
    caller.request_stop();
    EXPECT_NO_THROW(group.Join());
    EXPECT_FALSE(group.Failed());
  }
  EXPECT_TRUE(sawStop.load());

  // A group destroyed without Join stops and waits for its workers.
  std::atomic<bool> finished{false};
  {
    WorkerGroup group("test");
    group.Start([&](std::stop_token stop) {
      BoundedChannel<int> never(1);
      EXPECT_THROW(never.Receive(stop), OperationCanceledError);
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkerGroupTest, AThreadThatCannotStartStopsTheStartedOnesAndFails) {
  std::atomic<int> started{0};
  WorkerGroup group("test");
  {
    const WorkerGroup::StartFailureForTesting failure(2);
    try {
      group.StartMany(4, [&](std::stop_token stop) {
        ++started;
        BoundedChannel<int> never(1);
        never.Receive(stop);
      });
      FAIL();
    } catch (const ThreadStartError& e) {
      EXPECT_STREQ(e.what(),
                   "Failed to start a worker thread of the test pipeline: Resource temporarily "
                   "unavailable.");
    }
  }
  EXPECT_TRUE(group.Token().stop_requested());
  EXPECT_NO_THROW(group.Join());
  EXPECT_EQ(started.load(), 2);
}

TEST(WorkerGroupTest, AHostThreadSharesTheSeamAndNamesItselfInTheError) {
  std::atomic<bool> ran{false};
  {
    const WorkerGroup::StartFailureForTesting failure(1);
    WorkerGroup first = WorkerGroup::ForHostThread("the first thread");
    first.Start([&](std::stop_token) { ran = true; });
    first.Join();
    WorkerGroup watcher = WorkerGroup::ForHostThread("the watcher's thread");
    try {
      watcher.Start([](std::stop_token) {});
      FAIL();
    } catch (const ThreadStartError& e) {
      EXPECT_STREQ(e.what(),
                   "Failed to start the watcher's thread: Resource temporarily unavailable.");
    }
  }
  EXPECT_TRUE(ran.load());
  WorkerGroup later = WorkerGroup::ForHostThread("a thread");
  EXPECT_NO_THROW(later.Start([](std::stop_token) {}));
  EXPECT_NO_THROW(later.Join());
}

}  // namespace
}  // namespace kovra
