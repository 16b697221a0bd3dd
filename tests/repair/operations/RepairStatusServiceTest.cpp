#include "core/repair/operations/RepairStatusService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/UtcTicks.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbSchema.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::int64_t> Ids(const RepairStatusResult& result) {
  std::vector<std::int64_t> ids;
  for (const auto& set : result.Sets) ids.push_back(set.Id);
  return ids;
}

TEST(RepairStatusServiceTest, ListsTheSetsOfTheScopeWithoutChangingAnything) {
  test::TempDir dir;
  EXPECT_TRUE(RepairStatusService::GetStatus({dir.Str(), std::nullopt}).Sets.empty());
  EXPECT_FALSE(fs::exists(dir / ".kovra"));

  RepairDb db(dir.Str(), RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());
  const auto add = [&](const std::string& space, const std::string& snapshot) {
    return db.InsertRdpRepairSetBuilding({1, space, snapshot}, std::string(64, 'A'), 1, 1, 1,
                                         UtcTicks::Now());
  };
  const std::int64_t older = add("main", "20250101T000000000Z_a");
  const std::int64_t newer = add("main", "20250102T000000000Z_b");
  const std::int64_t newerAgain = add("main", "20250102T000000000Z_b");
  const std::int64_t docs = add("docs", "20250103T000000000Z_c");
  RdpRepairPlan plan;
  plan.RepairShardBytes = 77;
  db.CompleteRdpRepairSet(older, plan, UtcTicks::Now());
  const std::string before = test::ReadFile(db.DbPath());

  struct Row {
    std::optional<std::string> space;
    std::vector<std::int64_t> ids;
  };
  for (const Row& row : {Row{std::nullopt, {docs, newer, newerAgain, older}},
                         Row{" ", {docs, newer, newerAgain, older}},
                         Row{"main", {newer, newerAgain, older}}, Row{"Main", {}}}) {
    EXPECT_EQ(Ids(RepairStatusService::GetStatus({dir.Str(), row.space})), row.ids)
        << row.space.value_or("(all)");
  }
  const auto sets = RepairStatusService::GetStatus({dir.Str(), "main"}).Sets;
  EXPECT_EQ(sets[0].Status, "building");
  EXPECT_FALSE(sets[0].CompletedAt);
  EXPECT_EQ(sets[2].RawRepairBytes, 77);
  EXPECT_EQ(sets[2].StoredRepairBytes, 77);
  EXPECT_EQ(sets[2].TapeCount + sets[2].SkippedChunkCount, 0);
  EXPECT_EQ(test::ReadFile(db.DbPath()), before);

  db.Open().Execute("PRAGMA user_version=2;");
  EXPECT_THROW(RepairStatusService::GetStatus({dir.Str(), std::nullopt}), UnsupportedSchemaError);
  EXPECT_THROW(RepairStatusService::GetStatus({" ", std::nullopt}), ArgumentError);
}

}  // namespace
}  // namespace kovra
