#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/validate/ValidateService.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::SnapshotWorkspace;
using test::WriteFile;

// Asks the run to stop at the first per-file report.
class StoppingSink final : public IProgressSink<ValidateProgress> {
 public:
  explicit StoppingSink(std::stop_source& stop) : stop_(stop) {}
  void Report(const ValidateProgress& value) override {
    if (value.CurrentPath) stop_.request_stop();
  }

 private:
  std::stop_source& stop_;
};

class ValidateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 200; ++i) WriteFile(w_ / fmt::format("f{}", i), std::to_string(i));
    w_.Save();
    seq_ = std::stoll(w_.Sql("select max(seq) from snapshots"));
  }

  ValidateDbServiceRequest Request() const {
    return {(w_.Root() / ".kovra/store/manifests/manifest.db").string(), seq_, {}, {}, 2};
  }

  SnapshotWorkspace w_;
  std::int64_t seq_ = 0;
  ZstdCasChunkStore store_{(w_.Root() / ".kovra/store/cas").string(), 4};
};

TEST_F(ValidateServiceTest, ACancellationEndsTheCallAsCancelledNotAsAResult) {
  std::stop_source stop;
  StoppingSink sink(stop);
  EXPECT_THROW(ValidateService(&store_).ValidateLogicalDb(Request(), &sink, stop.get_token()),
               OperationCanceledError);
}

TEST_F(ValidateServiceTest, AWorkerThatCannotStartGivesAFatalResultWithoutHanging) {
  std::atomic<int> made{0};
  const ValidateService service(&store_, [&made]() -> std::unique_ptr<IHashCalculator> {
    if (made.fetch_add(1) > 0) throw IoError("No hasher for this worker.");
    return std::make_unique<Blake3HashCalculator>();
  });
  auto request = Request();
  request.MaxDegreeOfParallelism = 2;
  const auto result = service.ValidateLogicalDb(request, nullptr);
  if (std::max(1, KovraConfig::AvailableProcessorCount()) >= 2) {
    EXPECT_FALSE(result.IsOk);
    EXPECT_EQ(result.FatalError, "Failed to read manifest DB: No hasher for this worker.");
    EXPECT_TRUE(result.Failures.empty());
    EXPECT_EQ(result.TotalFilesInScope, 0);
  } else {
    EXPECT_TRUE(result.IsOk);
  }
}

TEST_F(ValidateServiceTest, AThreadThatCannotStartEndsTheCallWithoutHanging) {
  auto request = Request();
  request.MaxDegreeOfParallelism = 2;
  const int workers = ValidateService::ClampDegree(2);
  for (int started = 0; started < workers; ++started) {
    SCOPED_TRACE(started);
    const WorkerGroup::StartFailureForTesting failure(started);
    try {
      ValidateService(&store_).ValidateLogicalDb(request, nullptr);
      FAIL();
    } catch (const ThreadStartError& e) {
      EXPECT_STREQ(e.what(),
                   "Failed to start a worker thread of the validate pipeline: Resource "
                   "temporarily unavailable.");
    }
  }
  EXPECT_TRUE(ValidateService(&store_).ValidateLogicalDb(request, nullptr).IsOk);
}

TEST_F(ValidateServiceTest, RequestChecksAndFatalSnapshotStates) {
  auto request = Request();
  request.MaxDegreeOfParallelism = 0;
  EXPECT_THROW(ValidateService(&store_).ValidateLogicalDb(request, nullptr), ArgumentOutOfRangeError);
  request = Request();
  request.SnapshotSeq = -1;
  EXPECT_THROW(ValidateService(&store_).ValidateLogicalDb(request, nullptr), ArgumentOutOfRangeError);
  request = Request();
  request.ManifestDbPath = (w_.Root() / "nothing.db").string();
  EXPECT_EQ(ValidateService(&store_).ValidateLogicalDb(request, nullptr).FatalError,
            "Manifest DB not found.");
  request = Request();
  request.SnapshotSeq = seq_ + 3;
  EXPECT_EQ(ValidateService(&store_).ValidateLogicalDb(request, nullptr).FatalError,
            fmt::format("Failed to read manifest DB: Snapshot seq={} not found.", seq_ + 3));
  w_.Sql("update snapshots set status=0");
  EXPECT_EQ(ValidateService(&store_).ValidateLogicalDb(Request(), nullptr).FatalError,
            fmt::format("Snapshot seq={} is not committed (status=0).", seq_));
  w_.Sql("update snapshots set status=1, version='CAS:2'");
  EXPECT_TRUE(ValidateService(&store_).ValidateLogicalDb(Request(), nullptr).IsOk);
  w_.Sql("update snapshots set version='cas'");
  EXPECT_EQ(ValidateService(&store_).ValidateLogicalDb(Request(), nullptr).FatalError,
            fmt::format("Snapshot seq={} is not a CAS snapshot (Version='cas').", seq_));
  EXPECT_THROW(ValidateService(nullptr), ArgumentNullError);
}

TEST(ValidateServiceSelectionTest, BuildSelectionNormalisesAndTheRootMeansEverything) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> dirs;
    std::optional<ManifestDbSelection> expected;
  };
  using List = std::vector<std::string>;
  const std::vector<Case> cases{
      {{}, {}, std::nullopt},
      {{" ", ""}, {"  "}, std::nullopt},
      {{"/"}, {}, std::nullopt},
      {{"a"}, {"./"}, std::nullopt},
      {{"a", "x"}, {"src", "/"}, std::nullopt},
      {{"\\a\\b", "a/b", "./c/"}, {}, ManifestDbSelection{List{"\\a\\b", "a/b", "c"}, std::nullopt}},
      {{}, {"src/", "src", "doc"}, ManifestDbSelection{std::nullopt, List{"src", "doc"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateService::BuildSelection(c.paths, c.dirs), c.expected);
  }
  EXPECT_EQ(ValidateService::ChannelCapacity(1), 64u);
  EXPECT_EQ(ValidateService::ChannelCapacity(16), 64u);
  EXPECT_EQ(ValidateService::ChannelCapacity(100), 400u);
  EXPECT_EQ(ValidateService::ChannelCapacity(256), 1024u);
  EXPECT_EQ(ValidateService::ClampDegree(100000), std::max(1, KovraConfig::AvailableProcessorCount()));
}

}  // namespace
}  // namespace kovra
