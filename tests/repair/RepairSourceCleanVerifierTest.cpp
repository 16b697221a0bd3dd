/*
 * Stores real chunks in a temporary folder, damages the files or the expected data, and checks
 * what two readers of the store make of it. RepairNormalCasInspector returns a state and a reason
 * for each chunk, in source order. RepairSourceCleanVerifier spreads the work over workers and
 * returns totals with a few samples. Both report progress to a sink, throw when cancelled and
 * refuse a blank root.
 */
#include "core/repair/RepairSourceCleanVerifier.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/KovraErrors.h"
#include "core/repair/RepairNormalCasInspector.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using RecordingSink = test::RecordingSink<RepairProgress>;

// Chunk files stored by the normal chunk store, then damaged in each of the ways a load tells.
class RepairChunkFilesTest : public ::testing::Test {
 protected:
  // Returns the record a repair would hold for the stored chunk. Hash and length come from the
  // store, so the record matches the file until a test changes one of them.
  RepairSourceChunk Store(const std::string& text) {
    const auto stored = store_.StoreChunk(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return {stored.Ref.ChunkId, stored.Ref.Length, "f.txt", "", ".txt", 0};
  }
  fs::path PathOf(const RepairSourceChunk& chunk) const {
    return store_.GetChunkPath(chunk.SourceChunkHash);
  }
  std::string CasRoot() const { return (dir_ / "cas").string(); }

  // Must stay declared before the store, whose initializer builds its path from this folder.
  test::TempDir dir_;
  ZstdCasChunkStore store_{(dir_ / "cas").string(), 3};
};

TEST_F(RepairChunkFilesTest, EachKindOfDamageIsClassified) {
  const auto intact = Store("intact chunk");
  const auto missing = Store("missing chunk");
  fs::remove(PathOf(missing));
  const auto unreadable = Store("unreadable chunk");
  // Plain text in place of the compressed frame makes the decompression fail, which is told apart
  // from a wrong hash.
  test::WriteFile(PathOf(unreadable), "no zstd frame here");
  const auto swapped = Store("swapped chunk A");
  const auto other = Store("swapped chunk B");
  // The file now holds a valid frame of another chunk. Both texts have the same length, so only
  // the hash can give the swap away.
  fs::copy_file(PathOf(other), PathOf(swapped), fs::copy_options::overwrite_existing);
  auto wrongLength = Store("length differs");
  // Here the file is intact and the expectation is wrong: the record asks for 5 bytes more than
  // the content has.
  wrongLength.SourceChunkLength += 5;
  const std::vector<RepairSourceChunk> source = {intact, missing, unreadable, swapped, wrongLength};

  const auto checks = RepairNormalCasInspector(CasRoot()).Inspect(source, nullptr);
  ASSERT_EQ(checks.size(), 5u);
  EXPECT_EQ(checks[0], (RepairNormalCasChunkCheck{intact, "ok", std::nullopt}));
  EXPECT_EQ(checks[1], (RepairNormalCasChunkCheck{missing, "missing", "normal CAS chunk missing"}));
  EXPECT_EQ(checks[2].State, "corrupted");
  // Only the prefix is fixed, since the rest of the reason comes from the failed read.
  EXPECT_TRUE(checks[2].Reason->starts_with("normal CAS chunk unreadable: ")) << *checks[2].Reason;
  EXPECT_EQ(checks[3].Reason, "normal CAS chunk hash mismatch: actual=" + other.SourceChunkHash);
  EXPECT_EQ(checks[4].Reason,
            fmt::format("normal CAS chunk length mismatch: actual={}, expected={}",
                        wrongLength.SourceChunkLength - 5, wrongLength.SourceChunkLength));

  // A worker count of 0 is accepted and must give the same result as 1 or 4.
  for (const int workers : {0, 1, 4}) {
    const auto result = RepairSourceCleanVerifier(CasRoot()).Verify(source, workers, nullptr);
    EXPECT_FALSE(result.IsClean());
    // Missing chunks count as checked too: 1 intact, 1 missing and 3 corrupted make 5.
    EXPECT_EQ(result.CheckedChunks, 5);
    EXPECT_EQ(result.MissingChunks, 1);
    EXPECT_EQ(result.CorruptedChunks, 3);
    EXPECT_EQ(result.MissingSamples, std::vector<std::string>{missing.SourceChunkHash});
    std::vector<std::string> corrupted = result.CorruptedSamples;
    // Workers may finish in any order, so both lists are sorted before they are compared.
    std::sort(corrupted.begin(), corrupted.end());
    std::vector<std::string> expected = {
        unreadable.SourceChunkHash,
        swapped.SourceChunkHash + " (actual " + other.SourceChunkHash + ")",
        fmt::format("{} (length {} != {})", wrongLength.SourceChunkHash,
                    wrongLength.SourceChunkLength - 5, wrongLength.SourceChunkLength)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(corrupted, expected) << workers;
  }
}

TEST_F(RepairChunkFilesTest, CountsEveryMissingChunkButKeepsTwentySamples) {
  std::vector<RepairSourceChunk> source;
  std::int64_t bytes = 0;
  for (int i = 0; i < 300; ++i) {
    source.push_back(Store("chunk number " + std::to_string(i)));
    bytes += source.back().SourceChunkLength;
    // Removes chunks 0, 12, 24 and so on up to 288, which makes 25 of the 300.
    if (i % 12 == 0) fs::remove(PathOf(source.back()));
  }
  RecordingSink sink;
  const auto result = RepairSourceCleanVerifier(CasRoot()).Verify(source, 3, &sink);
  EXPECT_EQ(result.MissingChunks, 25);
  // The samples stop at 20 while the count goes on to 25.
  EXPECT_EQ(result.MissingSamples.size(), 20u);
  EXPECT_EQ(result.CorruptedChunks, 0);
  // The bytes of missing chunks are included at their recorded length, so that progress can reach
  // its total.
  EXPECT_EQ(result.CheckedBytes, bytes);
  ASSERT_EQ(sink.values.size(), 4u);
  EXPECT_EQ(sink.values.front().Message, "checking source chunks");
  EXPECT_EQ(sink.values.front().TotalBytes, bytes);
  EXPECT_EQ(sink.values.back(),
            (RepairProgress{RepairProgressStage::CheckingSourceChunks, 300, 300, bytes, bytes,
                            "source chunks checked", false}));
}

TEST_F(RepairChunkFilesTest, AnEmptySourceIsCleanAndACancelledCheckIsNoResult) {
  RecordingSink sink;
  const auto result = RepairSourceCleanVerifier(CasRoot()).Verify({}, 2, &sink);
  EXPECT_TRUE(result.IsClean());
  // With nothing to check the result equals a default one: all counts zero and no samples.
  EXPECT_EQ(result, RepairSourceCleanCheckResult{});
  // Even an empty source gets its opening and its closing report.
  ASSERT_EQ(sink.values.size(), 2u);
  EXPECT_EQ(sink.values[1].Message, "source chunks checked");

  RecordingSink inspected;
  EXPECT_TRUE(RepairNormalCasInspector(CasRoot()).Inspect({}, &inspected).empty());
  ASSERT_EQ(inspected.values.size(), 2u);
  EXPECT_EQ(inspected.values[0].Message, "inspecting normal CAS");
  EXPECT_EQ(inspected.values[1].Message, "normal CAS inspected");
  EXPECT_EQ(inspected.values[1].Stage, RepairProgressStage::InspectingNormalCas);

  // The source must not be empty here, so that there is work left for the cancellation to
  // interrupt.
  const std::vector<RepairSourceChunk> source = {Store("a"), Store("b")};
  std::stop_source stop;
  stop.request_stop();
  // A cancelled run throws instead of returning partial counts, which could look like a clean
  // source.
  EXPECT_THROW(RepairSourceCleanVerifier(CasRoot()).Verify(source, 2, nullptr, stop.get_token()),
               OperationCanceledError);
  EXPECT_THROW(RepairNormalCasInspector(CasRoot()).Inspect(source, nullptr, stop.get_token()),
               OperationCanceledError);
  // A blank root is refused by the constructor, before any check runs.
  EXPECT_THROW(RepairSourceCleanVerifier(" "), ArgumentError);
  EXPECT_THROW(RepairNormalCasInspector(""), ArgumentError);
}

}  // namespace
}  // namespace kovra
