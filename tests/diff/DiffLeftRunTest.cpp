/*
 * Checks that a run of left-side records gives back what was put in, before and after the run
 * itself is moved, and again once it has been cleared. Each test fills a run from owning DiffFile
 * records, reads it by index and compares field by field with DiffLeftRecord::Of on the source
 * record. Records read from a run do not own their texts, so both the run and the sources have to
 * stay alive during the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/diff/DiffLeftRun.h"
#include "diff/DiffTestStreams.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::DirRecord;
using test::FileRecord;
using test::LinkRecord;

void ExpectSameRecord(const DiffLeftRecord& got, const DiffFile& want) {
  const DiffLeftRecord expected = DiffLeftRecord::Of(want);
  EXPECT_EQ(got.Path, expected.Path);
  EXPECT_EQ(got.ContentHash, expected.ContentHash);
  EXPECT_EQ(got.Size, expected.Size);
  EXPECT_EQ(got.LastWriteUtcTicks, expected.LastWriteUtcTicks);
  EXPECT_EQ(got.Kind, expected.Kind);
  EXPECT_EQ(got.LinkKind, expected.LinkKind);
  EXPECT_EQ(got.LinkTarget, expected.LinkTarget);
}

// Records whose optional fields are absent, present but empty, short, and far longer than a run
// reserves room for, so that the text buffer grows while the run fills.
std::vector<DiffFile> MixedRecords() {
  DiffFile bare;
  bare.Path = "bare";
  DiffFile emptyTexts = FileRecord("", "", 0, 0);
  emptyTexts.LinkKind = "";
  emptyTexts.LinkTarget = "";
  // A negative size and negative ticks are values like any other and must not come back as absent.
  DiffFile negative = FileRecord("negative", "h", -1, -637000000000000000);
  std::vector<DiffFile> records{bare,
                                emptyTexts,
                                negative,
                                FileRecord("a/b.txt", "blake3:0123", 42, 638000000000000000),
                                DirRecord("a"),
                                LinkRecord("a/l", "file", "../b.txt"),
                                FileRecord(std::string(70000, 'p'), std::string(300, 'h'), 7),
                                LinkRecord("a/long", "unknown", std::string(5000, 't'))};
  for (int i = 0; i < 300; ++i) records.push_back(FileRecord("f/" + std::to_string(i), "x", i));
  return records;
}

TEST(DiffLeftRunTest, EveryRecordReadsBackAsGivenAndItsTextsStayPutWhenTheRunMoves) {
  const std::vector<DiffFile> records = MixedRecords();
  DiffLeftRun run;
  // Room for 4 records against the 308 that follow, so the run has to grow while it fills.
  run.reserve(4);
  for (const DiffFile& record : records) run.push_back(record);
  ASSERT_EQ(run.size(), records.size());

  // Read only after the last push_back, when the texts have reached their final place.
  std::vector<DiffLeftRecord> before;
  for (std::size_t at = 0; at < run.size(); ++at) before.push_back(run[at]);
  // Moved the way the comparison moves runs: through a vector of runs that grows.
  std::vector<DiffLeftRun> held;
  held.push_back(std::move(run));
  // Growing the vector relocates its first element, so the run is moved further after entering
  // held.
  for (int i = 0; i < 20; ++i) held.emplace_back();
  const DiffLeftRun& moved = held.front();
  for (std::size_t at = 0; at < records.size(); ++at) {
    SCOPED_TRACE(testing::Message() << "record " << at);
    ExpectSameRecord(moved[at], records[at]);
    ExpectSameRecord(before[at], records[at]);
    EXPECT_EQ(moved.PathAt(at), records[at].Path);
    // Equal text at another address would mean a copy, and records taken before the move would
    // dangle.
    EXPECT_EQ(moved[at].Path.data(), before[at].Path.data());
  }
}

TEST(DiffLeftRunTest, AClearedRunHoldsOnlyWhatIsAddedAfter) {
  DiffLeftRun run;
  for (const DiffFile& record : MixedRecords()) run.push_back(record);
  run.clear();
  EXPECT_TRUE(run.empty());
  const DiffFile again = LinkRecord("again", "directory", "x");
  run.push_back(again);
  ASSERT_EQ(run.size(), 1u);
  ExpectSameRecord(run[0], again);
}

}  // namespace
}  // namespace kovra
