#include "core/common/BoundedChannel.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/HangLimit.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Returns once the thread `tid` of this process sleeps, as it does when it waits in the channel.
void WaitUntilAsleep(pid_t tid) {
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream file(stat);
    std::string line;
    std::getline(file, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return;
    std::this_thread::yield();
  }
}

TEST(BoundedChannelTest, DeliversEveryItemOnceAcrossProducersAndConsumers) {
  BoundedChannel<int> channel(4);
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::jthread> consumers;
  for (int i = 0; i < 4; ++i) {
    consumers.emplace_back([&] {
      while (auto item = channel.Receive()) {
        sum += *item;
        ++count;
      }
    });
  }
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < 3; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 1; i <= 1000; ++i) channel.Send(p * 1000 + i);
      });
    }
  }
  channel.Complete();
  consumers.clear();
  EXPECT_EQ(count.load(), 3000);
  EXPECT_EQ(sum.load(), 3000L * 3001 / 2);
}

TEST(BoundedChannelTest, SendManyKeepsOrderWaitsForRoomAndStopsAtCompletion) {
  BoundedChannel<int> channel(3, 100);
  std::vector<int> received;
  std::jthread consumer([&] {
    while (auto item = channel.Receive()) received.push_back(*item);
  });
  // More items than the channel holds, and weights that fill it before the count does.
  std::vector<std::pair<int, std::size_t>> items;
  for (int i = 0; i < 50; ++i) items.emplace_back(i, i % 2 == 0 ? 60 : 10);
  EXPECT_TRUE(channel.SendMany(items));
  EXPECT_TRUE(items.empty());
  channel.Complete();
  consumer.join();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(received, expected);

  std::vector<std::pair<int, std::size_t>> late{{1, 0}, {2, 0}};
  EXPECT_FALSE(channel.SendMany(late));
  EXPECT_TRUE(late.empty());
}

// One run sent to consumers waiting on an empty channel, each taking less than the run, must
// reach as many of them as it has items for, with no further send: each holds its item until all
// have one.
TEST(BoundedChannelTest, ARunSentToIdleConsumersReachesEveryOneItNeeds) {
  constexpr int kConsumers = 4;
  for (const bool batched : {false, true}) {
    BoundedChannel<int> channel(kConsumers * 2);
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
    std::vector<std::atomic<pid_t>> tids(kConsumers);
    std::vector<std::jthread> consumers;
    for (int i = 0; i < kConsumers; ++i) {
      consumers.emplace_back([&, i] {
        tids[i] = gettid();
        std::vector<int> batch;
        const bool got = batched ? channel.ReceiveBatch(batch, 1) : channel.Receive().has_value();
        if (!got) return;
        std::unique_lock lock(mutex);
        ++holding;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      });
    }
    for (auto& tid : tids) {
      while (tid.load() == 0) std::this_thread::yield();
      WaitUntilAsleep(tid.load());
    }
    std::vector<std::pair<int, std::size_t>> run;
    for (int i = 0; i < kConsumers; ++i) run.emplace_back(i, 0);
    ASSERT_TRUE(channel.SendMany(run));
    {
      std::unique_lock lock(mutex);
      // Bounded only so that a lost wake-up fails the test instead of hanging it.
      EXPECT_TRUE(changed.wait_for(lock, test::kHangLimit,
                                   [&] { return holding == kConsumers; }))
          << (batched ? "ReceiveBatch" : "Receive") << ": " << holding << " consumers woke";
      released = true;
      changed.notify_all();
    }
    channel.Complete();
  }
}

TEST(BoundedChannelTest, BatchReceiveKeepsOrderFreesWeightAndEndsLikeReceive) {
  BoundedChannel<int> channel(8, 100);
  for (int i = 1; i <= 5; ++i) channel.Send(i, {}, 20);
  std::jthread producer([&] { channel.Send(6, {}, 50); });  // waits for weight to free up
  std::vector<int> got;
  ASSERT_TRUE(channel.ReceiveBatch(got, 3));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(channel.ReceiveBatch(got, 10, 30));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4})) << "the weight cap stops the batch after item 4";
  ASSERT_TRUE(channel.ReceiveBatch(got, 10, 1));
  EXPECT_EQ(got.back(), 5) << "the first item is taken whatever it weighs";
  producer.join();
  channel.Complete(std::make_exception_ptr(InvalidDataError("Worker failed.")));
  EXPECT_THROW(
      {
        while (channel.ReceiveBatch(got, 100)) {
        }
      },
      InvalidDataError);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6}));

  BoundedChannel<int> clean(2);
  clean.Complete();
  std::vector<int> none;
  EXPECT_FALSE(clean.ReceiveBatch(none, 4));
}

TEST(BoundedChannelTest, CompletionWakesBlockedProducerAndDrainsBeforeRethrowing) {
  BoundedChannel<int> channel(1);
  channel.Send(1);
  std::atomic<bool> accepted{true};
  std::jthread producer([&] { accepted = channel.Send(2); });
  channel.Complete(std::make_exception_ptr(InvalidDataError("Worker failed.")));
  producer.join();
  EXPECT_FALSE(accepted.load());
  EXPECT_EQ(channel.Receive(), 1);
  EXPECT_THROW(channel.Receive(), InvalidDataError);
}

TEST(BoundedChannelTest, StopTokenWakesBlockedSenderAndReceiver) {
  BoundedChannel<int> full(1);
  full.Send(1);
  BoundedChannel<int> empty(1);
  std::stop_source stop;
  std::atomic<int> canceled{0};
  std::jthread sender([&] {
    try {
      full.Send(2, stop.get_token());
    } catch (const OperationCanceledError&) {
      ++canceled;
    }
  });
  std::jthread receiver([&] {
    try {
      empty.Receive(stop.get_token());
    } catch (const OperationCanceledError&) {
      ++canceled;
    }
  });
  stop.request_stop();
  sender.join();
  receiver.join();
  EXPECT_EQ(canceled.load(), 2);
}

TEST(BoundedChannelTest, WeightBudgetBlocksUntilRoomAndLetsOversizedItemIntoEmptyChannel) {
  BoundedChannel<int> channel(100, 10);
  EXPECT_TRUE(channel.Send(1, {}, 50));  // heavier than the budget, channel empty: accepted
  std::atomic<bool> sent{false};
  std::jthread producer([&] {
    channel.Send(2, {}, 5);
    sent = true;
  });
  EXPECT_EQ(channel.Receive(), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(channel.TryReceive(), 2);
}

}  // namespace
}  // namespace kovra
