#include "core/extract/ExtractPipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/extract/ExtractExecutor.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using RecordingSink = test::RecordingSink<ExtractProgress>;

Generator<ManifestFileRow> Rows(std::vector<ManifestFileRow> rows) {
  for (auto& row : rows) {
    ManifestFileRow next = row;
    co_yield std::move(next);
  }
}

class ExtractPipelineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 40; ++i) {
      test::WriteFile(w_ / fmt::format("d{}", i % 3) / fmt::format("f{}", i),
                      fmt::format("content {}", i % 10));
    }
    w_.Save();
    const std::string db = (w_ / ".kovra/store/manifests/manifest.db").string();
    reader_ = std::make_unique<ManifestDbReader>(db);
    const auto seq = reader_->ResolveSnapshotById("main", reader_->ListSnapshotIdsBySpaceOrderedByIdDesc("main", 1).front()).Seq;
    auto files = reader_->EnumerateFilesFromTree(seq);
    while (files.Next()) rows_.push_back(files.Current());
  }

  test::SnapshotWorkspace w_;
  test::TempDir out_;
  ZstdCasChunkStore store_{(w_ / ".kovra/store/cas").string(), 4};
  ExtractExecutor executor_{&store_};
  std::unique_ptr<ManifestDbReader> reader_;
  std::vector<ManifestFileRow> rows_;
};

TEST_F(ExtractPipelineFixture, WritesEveryRowAndCountsIt) {
  RecordingSink sink;
  ExtractPipeline pipeline(reader_.get(), &executor_, 4, &sink);
  const ConfinedDirectory root(out_.Str());
  pipeline.ExtractFiles(Rows(rows_), {}, true, root, {});
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(test::ReadFile(out_ / fmt::format("d{}", i % 3) / fmt::format("f{}", i)),
              fmt::format("content {}", i % 10));
  }
  std::int64_t maxDone = 0;
  for (const auto& value : sink.values) maxDone = std::max(maxDone, value.DoneFiles);
  EXPECT_EQ(maxDone, static_cast<std::int64_t>(rows_.size()));
  EXPECT_EQ(sink.values.size(), 2 * rows_.size());
}

// More rows than several database batches and work runs, with empty files among them: each file
// is written once with its own content, whichever worker took its run.
TEST_F(ExtractPipelineFixture, RowsOverManyRunsAreEachWrittenOnceWithTheirContent) {
  std::vector<ManifestFileRow> many;
  std::int64_t totalBytes = 0;
  for (int i = 0; i < 1000; ++i) {
    ManifestFileRow row = i % 97 == 0 ? ManifestFileRow{"", 0, ""}
                                      : rows_[static_cast<std::size_t>(i) % rows_.size()];
    row.RelativePath = fmt::format("many/{}/{}", i % 7, i);
    totalBytes += row.Bytes;
    many.push_back(row);
  }
  RecordingSink sink;
  ExtractPipeline pipeline(reader_.get(), &executor_, 3, &sink);
  const ConfinedDirectory root(out_.Str());
  pipeline.ExtractFiles(Rows(many), {}, true, root, {});
  for (int i = 0; i < 1000; ++i) {
    const auto path = out_ / "many" / std::to_string(i % 7) / std::to_string(i);
    const std::size_t source = static_cast<std::size_t>(i) % rows_.size();
    EXPECT_EQ(test::ReadFile(path),
              i % 97 == 0 ? "" : test::ReadFile(w_ / rows_[source].RelativePath))
        << path;
  }
  std::int64_t maxDone = 0;
  std::int64_t maxBytes = 0;
  for (const auto& value : sink.values) {
    maxDone = std::max(maxDone, value.DoneFiles);
    maxBytes = std::max(maxBytes, value.DoneBytes);
  }
  EXPECT_EQ(maxDone, 1000);
  EXPECT_EQ(maxBytes, totalBytes);
  EXPECT_EQ(sink.values.size(), 2000u);
}

TEST_F(ExtractPipelineFixture, ManyMissingRequestedPathsAreSummarised) {
  std::vector<std::string> requested{"d0/f0", "./d0/f0", "/d0/f0/"};
  for (int i = 0; i < 250; ++i) requested.push_back(fmt::format("missing/{}", i));
  RecordingSink sink;
  ExtractPipeline pipeline(reader_.get(), &executor_, 2, &sink);
  const ConfinedDirectory root(out_.Str());
  const auto d0f0 = std::find_if(rows_.begin(), rows_.end(),
                                 [](const auto& row) { return row.RelativePath == "d0/f0"; });
  ASSERT_NE(d0f0, rows_.end());
  pipeline.ExtractFiles(Rows({*d0f0}), ManifestDbSelection{requested, std::nullopt}, true, root,
                        {});
  std::vector<std::string> notices;
  for (const auto& value : sink.values) {
    if (value.CurrentItem.starts_with("[skip:")) notices.push_back(value.CurrentItem);
  }
  ASSERT_EQ(notices.size(), 101u);
  EXPECT_EQ(notices.front(), "[skip:not found] missing/0");
  EXPECT_EQ(notices[99], "[skip:not found] missing/99");
  EXPECT_EQ(notices.back(), "[skip:not found] (+150 more paths)");
  EXPECT_EQ(sink.values.back().RequestedFiles, 251);
  std::int64_t maxSkipped = 0;
  for (const auto& value : sink.values) maxSkipped = std::max(maxSkipped, value.SkippedFiles);
  EXPECT_EQ(maxSkipped, 250);
}

TEST_F(ExtractPipelineFixture, DamagedRowsAndAFailingWorkerStopTheRunWithoutHanging) {
  const ConfinedDirectory root(out_.Str());
  ExtractPipeline pipeline(reader_.get(), &executor_, 3);

  EXPECT_THROW(pipeline.ExtractFiles(Rows({{"x", 5, ""}}), {}, true, root, {}), InvalidDataError);
  EXPECT_THROW(pipeline.ExtractFiles(Rows({{"x", 5, std::string(64, 'A')}}), {}, true, root, {}),
               InvalidDataError);
  pipeline.ExtractFiles(Rows({{"empty", 0, ""}}), {}, true, root, {});
  EXPECT_EQ(fs::file_size(out_ / "empty"), 0u);

  // Every chunk gone: the first worker to fail stops the producer and the others, even with
  // thousands of rows still to come.
  for (const auto& chunk : w_.ChunkFiles()) fs::remove(chunk);
  std::vector<ManifestFileRow> many;
  for (int i = 0; i < 5000; ++i) {
    ManifestFileRow row = rows_[static_cast<std::size_t>(i) % rows_.size()];
    row.RelativePath = fmt::format("many/{}", i);
    many.push_back(row);
  }
  EXPECT_THROW(pipeline.ExtractFiles(Rows(many), {}, true, root, {}), InvalidDataError);
  // A failed or cancelled write leaves no temporary file behind.
  for (const auto& e : fs::recursive_directory_iterator(out_.Path())) {
    EXPECT_EQ(e.path().filename().string().find(".kovra-"), std::string::npos) << e.path();
  }

  std::stop_source cancel;
  cancel.request_stop();
  EXPECT_THROW(pipeline.ExtractFiles(Rows(many), {}, true, root, cancel.get_token()),
               OperationCanceledError);
  EXPECT_THROW(ExtractPipeline(reader_.get(), &executor_, 0), ArgumentOutOfRangeError);
}

TEST_F(ExtractPipelineFixture, AWorkerThatCannotStartEndsTheRunWithAnError) {
  const ConfinedDirectory root(out_.Str());
  ExtractPipeline pipeline(reader_.get(), &executor_, 3);
  std::vector<ManifestFileRow> many;
  for (int i = 0; i < 5000; ++i) {
    ManifestFileRow row = rows_[static_cast<std::size_t>(i) % rows_.size()];
    row.RelativePath = fmt::format("many/{}", i);
    many.push_back(row);
  }
  for (const int started : {0, 2}) {
    const WorkerGroup::StartFailureForTesting failure(started);
    try {
      pipeline.ExtractFiles(Rows(many), {}, true, root, {});
      FAIL() << "the run succeeded without all its workers";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("worker thread of the extract pipeline"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace kovra
