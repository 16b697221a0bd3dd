#include <gtest/gtest.h>

#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/requests/DiffRequest.h"
#include "gui/run/requests/TextDiffRequest.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

template <class Side>
Side SnapshotSide(const QString& space, const QString& id) {
  Side side;
  side.Space = space;
  side.SnapshotId = id;
  return side;
}

TEST(ComparisonRequestsTest, ReadsSideKindsAsTheWindowsDo) {
  DiffSide side;
  for (const char* kind : {"snapshot", "Snapshot", "SNAPSHOT"}) {
    side.Kind = kind;
    EXPECT_TRUE(side.IsSnapshot()) << kind;
  }
  for (const char* kind : {"workspace", "", "snapshots", " snapshot"}) {
    side.Kind = kind;
    EXPECT_FALSE(side.IsSnapshot()) << kind;
  }
  EXPECT_TRUE(SnapshotSide<TextDiffSide>("main", "@0").IsSnapshotSide());
  EXPECT_FALSE(SnapshotSide<TextDiffSide>("main", "  ").IsSnapshotSide());
  EXPECT_FALSE(SnapshotSide<CompareExportSide>("", "S").IsSnapshotSide());
  EXPECT_EQ(CompareExportSide::kNotMaterialized, "(cas)");
}

}  // namespace
}  // namespace kovra::gui
