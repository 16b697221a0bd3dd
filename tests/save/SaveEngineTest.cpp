#include "core/save/SaveEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/KovraErrors.h"
#include "core/save/ISaveObserver.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Runs a callback on the pipeline's closing progress report and on each skip line.
class HookedObserver final : public ISaveObserver {
 public:
  std::function<void()> onFinalProgress;
  std::function<void()> onSkipLine;
  void Report(const SaveProgress& value) override {
    std::lock_guard lock(mutex_);
    if (value.IsTotalFinalized && !value.CurrentFile && onFinalProgress) onFinalProgress();
  }
  void OnWarning(const std::string&) override {}
  void OnSkipLine(const std::string&) override {
    if (onSkipLine) onSkipLine();
  }

 private:
  std::mutex mutex_;
};

class SaveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(w_ / "docs/readme.txt", "readme\n");
    std::string big;
    for (std::uint32_t i = 0; i < 300000; ++i) big.push_back(static_cast<char>((i * 7919u) % 251u));
    test::WriteFile(w_ / "data/big.bin", big);
    ASSERT_EQ(mkfifo((w_ / "pipe").c_str(), 0644), 0);
  }

  SaveRequest Request() const {
    SaveRequest request;
    request.WorkspaceRoot = w_.Root().string();
    request.Space = "main";
    request.Workers = 2;
    return request;
  }
  std::string Count(const std::string& table) const {
    return w_.Sql("select count(*) from " + table);
  }
  // Every file below the chunk and tree stores, temporary ones included.
  std::size_t StoredFiles() const {
    std::size_t count = 0;
    for (const char* store : {".kovra/store/cas", ".kovra/store/trees"}) {
      if (!fs::exists(w_ / store)) continue;
      for (const auto& e : fs::recursive_directory_iterator(w_ / store)) {
        if (!e.is_directory()) ++count;
      }
    }
    return count;
  }
  std::size_t SnapshotFolders() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}));
  }

  test::SnapshotWorkspace w_;
};

TEST_F(SaveEngineTest, AFailureAfterTheLastTreeLeavesNothingAndOneAfterTheCommitACompleteSnapshot) {
  // Canceled once every file and tree is done: the latest moment before the commit.
  std::stop_source cancel;
  HookedObserver late;
  late.onFinalProgress = [&cancel] { cancel.request_stop(); };
  EXPECT_THROW(SaveEngine::Run(Request(), &late, cancel.get_token()), OperationCanceledError);
  EXPECT_EQ(Count("snapshots"), "0");
  EXPECT_EQ(Count("contents"), "0");
  EXPECT_EQ(Count("trees"), "0");
  EXPECT_EQ(StoredFiles(), 0u);
  EXPECT_EQ(SnapshotFolders(), 0u);

  // The skip lines come after the commit; a failure there keeps the snapshot.
  HookedObserver after;
  after.onSkipLine = [] { throw IoError("The terminal went away."); };
  EXPECT_THROW(SaveEngine::Run(Request(), &after, {}), IoError);
  EXPECT_EQ(w_.Sql("select status from snapshots"), "1");
  EXPECT_EQ(SnapshotFolders(), 1u);
  EXPECT_FALSE(w_.ChunkFiles().empty());
  test::TempDir out;
  const auto extracted = w_.Kovra({"extract", "-o", (out / "x").string(), "@0"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  fs::remove(w_ / "pipe");
  EXPECT_EQ(test::DescribeTree(out / "x"), test::DescribeTree(w_.Root()));
}

TEST_F(SaveEngineTest, FreshRepositoriesSavedInParallelHoldTheSameMetaRows) {
  test::SnapshotWorkspace other;
  test::WriteFile(other / "one.txt", "one");
  std::exception_ptr failures[2];
  {
    std::jthread first([&] {
      try {
        SaveEngine::Run(Request(), nullptr, {});
      } catch (...) {
        failures[0] = std::current_exception();
      }
    });
    std::jthread second([&] {
      try {
        SaveRequest request = Request();
        request.WorkspaceRoot = other.Root().string();
        SaveEngine::Run(request, nullptr, {});
      } catch (...) {
        failures[1] = std::current_exception();
      }
    });
  }
  for (const auto& failure : failures) EXPECT_FALSE(failure);
  const std::string query = "select key || '=' || value from meta order by key";
  EXPECT_EQ(w_.Sql(query), other.Sql(query));
  EXPECT_EQ(w_.Sql("select value from meta where key='hash.content.type'"),
            ManifestDbSnapshotWriter::kHashImplementationName);
}

}  // namespace
}  // namespace kovra
