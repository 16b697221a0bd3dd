#include "core/repair/database/RepairSpaceRename.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/common/RefusalErrors.h"
#include "core/common/UtcTicks.h"
#include "core/repair/codec/RepairSourceFingerprint.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairDbSchema.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// The fingerprint of a snapshot without chunks, as prepare stores it for one.
std::string EmptySourceFingerprint(const std::string& space, const std::string& snapshot) {
  RepairSourceChunkSet source;
  source.Snapshot = {1, space, snapshot};
  return RepairSourceFingerprint::Compute(source);
}

std::string SpaceAndFingerprint(const RepairDb& db, std::int64_t id) {
  for (const auto& set : db.ListRepairSetSummaries(std::nullopt)) {
    if (set.Id == id) return set.Space + " " + set.SourceFingerprint;
  }
  return "(none)";
}

TEST(RepairSpaceRenameTest, MovesOnlyTheSpacesSetsAndDerivesOnlyFingerprintsThatHeld) {
  test::TempDir dir;
  RepairSpaceRename::RequireRenamable(dir.Str());
  RepairSpaceRename::Apply(dir.Str(), "dev", "feature");
  EXPECT_FALSE(fs::exists(dir / ".kovra"));

  RepairDb db(dir.Str(), RepairDbOpenMode::CreateReadWrite);
  RepairDbSchema::Ensure(db.DbPath());
  const auto add = [&](const std::string& space, const std::string& snapshot,
                       const std::string& fingerprint) {
    return db.InsertRdpRepairSetBuilding({1, space, snapshot}, fingerprint, 0, 0, 0,
                                         UtcTicks::Now());
  };
  const std::int64_t held = add("dev", "S1", EmptySourceFingerprint("dev", "S1"));
  const std::int64_t broken = add("dev", "S2", std::string(64, 'B'));
  const std::int64_t other = add("devx", "S3", EmptySourceFingerprint("devx", "S3"));

  RepairSpaceRename::Apply(dir.Str(), "dev", "feature");
  EXPECT_EQ(SpaceAndFingerprint(db, held), "feature " + EmptySourceFingerprint("feature", "S1"));
  EXPECT_EQ(SpaceAndFingerprint(db, broken), "feature " + std::string(64, 'B'));
  EXPECT_EQ(SpaceAndFingerprint(db, other), "devx " + EmptySourceFingerprint("devx", "S3"));

  // A recovery that calls it again finds nothing left to move.
  const std::string after = test::ReadFile(db.DbPath());
  RepairSpaceRename::Apply(dir.Str(), "dev", "feature");
  EXPECT_EQ(SpaceAndFingerprint(db, held), "feature " + EmptySourceFingerprint("feature", "S1"));
  EXPECT_EQ(test::ReadFile(db.DbPath()), after);

  db.Open().Execute("PRAGMA user_version=2;");
  EXPECT_THROW(RepairSpaceRename::RequireRenamable(dir.Str()), UnsupportedSchemaError);
  EXPECT_THROW(RepairSpaceRename::Apply(dir.Str(), "feature", "dev"), UnsupportedSchemaError);
}

}  // namespace
}  // namespace kovra
