#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/verify/ManifestDbVerifyService.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::SnapshotWorkspace;
using test::WriteFile;

using RecordingSink = test::RecordingSink<ManifestDbVerifyProgress>;

std::vector<std::string> Stages(const RecordingSink& sink) {
  std::vector<std::string> stages;
  for (const auto& v : sink.values) stages.push_back(v.Stage);
  return stages;
}

class ManifestDbVerifyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "alpha");
    WriteFile(w_ / "dir/b.txt", "beta");
    std::filesystem::remove(w_ / "kovraignore.json");
    w_.Save();
    seq_ = std::stoll(w_.Sql("select max(seq) from snapshots"));
  }

  ManifestDbVerifyRequest Request(std::int64_t seq) const {
    return {(w_.Root() / ".kovra/store/manifests/manifest.db").string(),
            (w_.Root() / ".kovra/store/cas").string(),
            "main",
            seq,
            1000,
            hasher_.get(),
            std::nullopt};
  }

  SnapshotWorkspace w_;
  std::int64_t seq_ = 0;
  std::unique_ptr<IIncrementalHasher> hasher_ = Blake3HashCalculator().CreateIncrementalHasher();
};

TEST_F(ManifestDbVerifyServiceTest, ACleanRunReportsEveryStageInOrder) {
  RecordingSink sink;
  const auto result = ManifestDbVerifyService().Verify(Request(seq_), &sink);
  EXPECT_TRUE(result.IsOk());
  EXPECT_EQ(result.Cas.CheckedChunks, 2);
  EXPECT_TRUE(result.Tripwire.HashWasChecked);
  EXPECT_EQ(Stages(sink), (std::vector<std::string>{"db", "db", "db", "snapshot", "snapshot",
                                                     "refs", "tree", "cas", "done"}));
  EXPECT_EQ(sink.values[6], (ManifestDbVerifyProgress{"tree", 3, 3, false}));
  EXPECT_EQ(sink.values[7], (ManifestDbVerifyProgress{"cas", 2, 2, true}));
  EXPECT_EQ(sink.values[8], (ManifestDbVerifyProgress{"done", 2, 2, true}));
}

TEST_F(ManifestDbVerifyServiceTest, AMissingRowStopsAfterTheSnapshotStage) {
  RecordingSink sink;
  const auto result = ManifestDbVerifyService().Verify(Request(seq_ + 7), &sink);
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.SnapshotStatus, -1);
  EXPECT_EQ(result.SnapshotId, "");
  EXPECT_TRUE(result.Counts.IsMatch());
  EXPECT_EQ(result.Errors,
            std::vector<std::string>{"Snapshot seq=" + std::to_string(seq_ + 7) +
                                     " not found in ManifestDB."});
  EXPECT_EQ(Stages(sink), (std::vector<std::string>{"db", "db", "db", "snapshot", "snapshot"}));
}

TEST_F(ManifestDbVerifyServiceTest, AnUnreadableTreeIsOneErrorLineFollowedByTheCounts) {
  w_.Sql("delete from trees where tree_hash <> (select root_tree_hash from snapshots where seq=" +
         std::to_string(seq_) + ")");
  const auto result = ManifestDbVerifyService().Verify(Request(seq_), nullptr);
  ASSERT_GE(result.Errors.size(), 2u);
  EXPECT_TRUE(result.Errors[0].starts_with("Tree payload not found for tree_hash='"))
      << result.Errors[0];
  EXPECT_EQ(result.Errors[1], "Snapshot aggregate counts do not match KTREE traversal results.");
}

TEST_F(ManifestDbVerifyServiceTest, ACancellationIsNeverReportedAsAFinding) {
  for (const std::string stage : {"refs", "snapshot"}) {
    SCOPED_TRACE(stage);
    std::stop_source stop;
    RecordingSink sink;
    sink.onReport = [&](const ManifestDbVerifyProgress& value) {
      if (value.Stage == stage) stop.request_stop();
    };
    EXPECT_THROW(ManifestDbVerifyService().Verify(Request(seq_), &sink, stop.get_token()),
                 OperationCanceledError);
  }
}

TEST_F(ManifestDbVerifyServiceTest, AThreadThatCannotStartEndsTheCallWithoutHanging) {
  auto request = Request(seq_);
  request.MaxDegreeOfParallelism = 2;
  // Two chunk presence workers, then two reference workers.
  for (int started = 0; started < 4; ++started) {
    SCOPED_TRACE(started);
    const WorkerGroup::StartFailureForTesting failure(started);
    try {
      ManifestDbVerifyService().Verify(request, nullptr);
      FAIL();
    } catch (const ThreadStartError& e) {
      EXPECT_STREQ(e.what(),
                   "Failed to start a worker thread of the verify pipeline: Resource temporarily "
                   "unavailable.");
    }
  }
  EXPECT_TRUE(ManifestDbVerifyService().Verify(request, nullptr).IsOk());
}

TEST_F(ManifestDbVerifyServiceTest, BadRequestsAreRefusedBeforeAnythingIsOpened) {
  auto request = Request(seq_);
  request.ManifestDbPath = " ";
  EXPECT_THROW(ManifestDbVerifyService().Verify(request, nullptr), ArgumentError);
  request = Request(0);
  EXPECT_THROW(ManifestDbVerifyService().Verify(request, nullptr), ArgumentOutOfRangeError);
  request = Request(seq_);
  request.CasRoot = "";
  EXPECT_THROW(ManifestDbVerifyService().Verify(request, nullptr), ArgumentError);
}

}  // namespace
}  // namespace kovra
