#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/save/CreatedChunkIdLog.h"
#include "core/save/HybridValidatedChunkSet.h"
#include "core/save/SpillBudget.h"
#include "core/save/SqliteValidatedChunkSet.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
constexpr std::int64_t kGiB = 1073741824;

std::string Id(int i) {
  char buffer[65];
  std::snprintf(buffer, sizeof buffer, "%064X", i);
  return buffer;
}

std::size_t CountFiles(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(SpillBudgetTest, ThresholdsFollowTheAvailableMemory) {
  struct Case {
    std::int64_t available;
    std::int32_t created;
    std::int32_t validated;
  };
  for (const auto& c : {Case{0, 1048576, 1398101}, Case{kGiB, 131072, 262144},
                        Case{2 * kGiB, 2097152, 2796202}, Case{8 * kGiB, 8388608, 11184810}}) {
    EXPECT_EQ(SpillBudget::ComputeSpillAfterCount(c.available, 256, 268435456, 131072, 4, kGiB),
              c.created)
        << c.available;
    EXPECT_EQ(SpillBudget::ComputeSpillAfterCount(c.available, 192, 268435456, 262144, 4, kGiB),
              c.validated)
        << c.available;
  }
}

TEST(CreatedChunkIdLogTest, SpillsPastItsThresholdAndStreamsEveryIdBack) {
  test::TempDir temp;
  const int total = CreatedChunkIdLog::kMaxQueuedIds + 4096 + 7;
  std::vector<std::string> seen;
  {
    // However much memory is free, the ids in memory stay within the fixed cap.
    CreatedChunkIdLog log(temp.Str(), 64 * kGiB, "savecompact_created_chunks");
    ASSERT_EQ(log.SpillThreshold(), CreatedChunkIdLog::kMaxQueuedIds);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = t; i < total; i += 4) log.Record(Id(i));
      });
    }
    threads.clear();
    log.Record("");
    const std::string spill = log.SpillPath();
    ASSERT_FALSE(spill.empty());
    EXPECT_EQ(fs::path(spill).filename().string().rfind("savecompact_created_chunks_", 0), 0u);
    EXPECT_EQ(fs::path(spill).extension(), ".log");
    log.EnumerateForCleanup([&seen](const std::string& id) { seen.push_back(id); });
  }
  EXPECT_EQ(CountFiles(temp.Path()), 0u);
  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], Id(i));
}

TEST(SqliteValidatedChunkSetTest, MarksOnceCommitsInBatchesAndCleansUp) {
  test::TempDir temp;
  std::string db;
  {
    auto set = SqliteValidatedChunkSet::CreateTemp(temp.Str(), "  ", true);
    db = set->DbPath();
    EXPECT_EQ(fs::path(db).filename().string().rfind("validated_chunks_", 0), 0u);
    ASSERT_TRUE(set->IsEnabled());
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(set->TryMarkValidated(Id(i)));
    for (int i = 0; i < 20000; i += 997) EXPECT_FALSE(set->TryMarkValidated(Id(i)));
    EXPECT_FALSE(set->TryMarkValidated(""));
  }
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(fs::exists(db + "-shm"));

  // A set whose database cannot be created validates every time instead of failing.
  SqliteValidatedChunkSet disabled("/proc/kovra-no-such/set.sqlite", true);
  EXPECT_FALSE(disabled.IsEnabled());
  EXPECT_TRUE(disabled.TryMarkValidated(Id(1)));
  EXPECT_TRUE(disabled.TryMarkValidated(Id(1)));
}

TEST(HybridValidatedChunkSetTest, MovesNewIdsToDiskAfterTheThreshold) {
  test::TempDir temp;
  {
    HybridValidatedChunkSet set(temp.Str(), "savecompact_validated_chunks", kGiB);
    ASSERT_EQ(set.SwitchThreshold(), 262144);
    for (int i = 0; i < 262144; ++i) ASSERT_TRUE(set.TryMarkValidated(Id(i)));
    EXPECT_TRUE(set.UsesDisk());
    EXPECT_FALSE(set.TryMarkValidated(Id(5)));
    EXPECT_TRUE(set.TryMarkValidated(Id(300000)));
    EXPECT_FALSE(set.TryMarkValidated(Id(300000)));
    EXPECT_EQ(CountFiles(temp.Path()) > 0, true);
  }
  EXPECT_EQ(CountFiles(temp.Path()), 0u);
}

}  // namespace
}  // namespace kovra
