/*
 * Checks the files in which garbage collection keeps ids and CAS records between its steps. Ids or
 * records go into shard files first, and a flush then spreads the shards over one file per bucket,
 * which the readers load back. Expected contents are built byte by byte with Le and CasRecord, so
 * a change of format shows up even if writer and reader change together. The tests for damaged
 * shards dispose the writer, plant a shard file of their own and then flush.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/gc/BinaryBucketReader.h"
#include "core/gc/BucketBinaryWriter.h"
#include "core/gc/CasShardWriter.h"
#include "core/gc/GcBucketFunction.h"
#include "core/gc/GcReachableIdSet.h"
#include "core/gc/GcSpillFileReader.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/ReachableShardWriter.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::uint8_t> B(const std::string& text) { return {text.begin(), text.end()}; }

// Writes the low bytes of value, least significant first: Le(0x0AB, 2) is AB 00. Higher bytes are
// dropped, and bytes must not exceed 8, since a 64-bit value can't be shifted by 64.
std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Bucket file layout of one record: 4-byte id length, id, 8-byte size, 4-byte path length, path.
// Lengths count bytes, and the bucket number is not stored, as the file name gives it.
std::string CasRecord(const std::string& id, std::int64_t size, const std::string& path) {
  return Le(id.size(), 4) + id + Le(static_cast<std::uint64_t>(size), 8) + Le(path.size(), 4) + path;
}

// An empty result means that nothing was thrown, so an empty expected error in the case tables
// stands for success.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GcSpillFilesTest, ReachableIdsLandInTheirTextBucketsAtEveryPrefixLength) {
  for (int prefix : {1, 3, 4}) {
    SCOPED_TRACE(prefix);
    TempDir dir;
    // The repeated ABCD01 must come out twice, as the writer removes no duplicates. zz is not hex
    // and still needs a bucket, here one apart from the others.
    const std::vector<std::string> ids = {"ABCD01", "abcd02", "0123FF", "ABCD01", "zz"};
    {
      ReachableShardWriter writer(dir.Str(), prefix);
      EXPECT_EQ(writer.ShardCount(), prefix == 1 ? 16 : 64);
      std::vector<std::uint8_t> scratch;
      for (const auto& id : ids) {
        // One scratch buffer serves all ids, so the writer must be done with its bytes when Write
        // returns.
        GcBucketFunction::AsciiToScratch(id, scratch);
        writer.Write(GcBucketFunction::GetBucketIndex(id, prefix), scratch);
      }
      writer.FlushToBucketFiles({});
      EXPECT_THROW(writer.Write(0, B("AB")), ObjectDisposedError);
    }
    EXPECT_FALSE(fs::exists(dir / "_shards"));
    const auto name = [&](const std::string& id) {
      return "reachable_" +
             GcBucketFunction::FormatBucket(GcBucketFunction::GetBucketIndex(id, prefix), prefix) +
             ".txt";
    };
    // Upper and lower case hex share a bucket; each line keeps its own case and order.
    EXPECT_EQ(ReadFile(dir / name("ABCD01")), "ABCD01\nabcd02\nABCD01\n");
    EXPECT_EQ(ReadFile(dir / name("0123FF")), "0123FF\n");
    EXPECT_EQ(ReadFile(dir / name("zz")), "zz\n");
    EXPECT_EQ(Names(dir.Path()).size(), 3u);
  }
}

TEST(GcSpillFilesTest, FlushesOfWritersSharingAFolderAppend) {
  TempDir dir;
  for (const char* id : {"AAA1", "AAA2"}) {
    ReachableShardWriter writer(dir.Str(), 3);
    writer.Write(0xAAA, B(id));
    writer.FlushToBucketFiles({});
  }
  EXPECT_EQ(ReadFile(dir / "reachable_AAA.txt"), "AAA1\nAAA2\n");
}

TEST(GcSpillFilesTest, DamagedReachableShardsFailTheFlushOrEndCleanly) {
  struct Case {
    std::string shardBytes;
    std::string error;
  };
  // A shard record is a 2-byte bucket, a 2-byte id length and the id. The 4097 case holds all its
  // bytes, so it fails for its length and not for missing data; the third promises 4 bytes and has
  // 2.
  const Case cases[] = {
      {Le(0xAB, 2) + Le(0, 2), "Invalid reachable id length in GC temp file."},
      {Le(0xAB, 2) + Le(4097, 2) + std::string(4097, 'A'),
       "Invalid reachable id length in GC temp file."},
      {Le(0xAB, 2) + Le(4, 2) + "AB", "Truncated GC temp file (reachable id)."},
      {Le(0xAB, 2) + Le(2, 2) + "AB" + Le(0xAB, 2), ""},  // a cut header is the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    ReachableShardWriter writer(dir.Str(), 2);
    // The flush still reads the shards after Dispose, so the planted file takes the place of what
    // Write would have left.
    writer.Dispose();
    // A shard holds a run of neighbouring buckets: the bucket number shifted right by Shift()
    // picks it.
    WriteFile(writer.ShardPath(0xAB >> writer.Shift()), c.shardBytes);
    EXPECT_EQ(ErrorOf([&] { writer.FlushToBucketFiles({}); }), c.error);
    EXPECT_FALSE(fs::exists(dir / "_shards"));
    if (c.error.empty()) {
      EXPECT_EQ(ReadFile(dir / "reachable_AB.txt"), "AB\n");
    }
  }
}

TEST(GcSpillFilesTest, CasRecordsRoundTripThroughShardsAndTheRecordReader) {
  TempDir dir;
  {
    CasShardWriter writer(dir.Str(), "cas", 3);
    writer.WriteRecord(0xABC, "ABC1", 10, "/store/ab/c1.zst");
    writer.WriteRecord(0xABC, "abc2", 20, "");
    writer.WriteRecord(0x001, "0011", 30, "/p");
    writer.FlushToBucketFiles({});
    EXPECT_THROW(writer.WriteRecord(0, "0", 1, ""), ObjectDisposedError);
  }
  // In the shard each record has its 2-byte bucket in front; the flush drops it and keeps the
  // order of writing.
  EXPECT_EQ(ReadFile(dir / "cas_ABC.bin"),
            CasRecord("ABC1", 10, "/store/ab/c1.zst") + CasRecord("abc2", 20, ""));
  EXPECT_EQ(ReadFile(dir / "cas_001.bin"), CasRecord("0011", 30, "/p"));

  GcSpillFileReader file((dir / "cas_ABC.bin").string(), 7);  // a buffer smaller than a record
  BinaryBucketReader reader(file);
  BinaryBucketReader::Header header;
  ASSERT_TRUE(reader.TryReadRecordHeader(header));
  EXPECT_EQ(std::string(header.Id.begin(), header.Id.end()), "ABC1");
  EXPECT_EQ(header.SizeBytes, 10);
  // The path has to be skipped or read before the next header, which starts right behind it;
  // otherwise path bytes would be taken for an id length.
  reader.SkipPathBytes(header.PathLength);
  ASSERT_TRUE(reader.TryReadRecordHeader(header));
  EXPECT_EQ(std::string(header.Id.begin(), header.Id.end()), "abc2");
  EXPECT_EQ(header.PathLength, 0);
  EXPECT_TRUE(reader.ReadPathBytes(0).empty());
  EXPECT_FALSE(reader.TryReadRecordHeader(header));
}

TEST(GcSpillFilesTest, DamagedCasShardsFailTheFlushWithTheirMessages) {
  const std::string b = Le(0x0AB, 2);
  struct Case {
    std::string shardBytes;
    std::string error;
  };
  // The cases go through the record field by field. The path lengths over the limit have no path
  // bytes behind them, yet the message is about the length: it is checked before the path is read.
  // 0xFFFFFFFF would be -1 as a signed 32-bit number and must be refused as well.
  const Case cases[] = {
      {b + Le(2, 2), "Truncated GC temp file (cas idLen)."},
      {b + Le(0, 4), "Invalid objectId length in GC temp file."},
      {b + Le(4097, 4), "Invalid objectId length in GC temp file."},
      {b + Le(4, 4) + "AB", "Truncated GC temp file (cas payload)."},
      {b + Le(2, 4) + "AB" + Le(1, 4), "Truncated GC temp file (cas size)."},
      {b + Le(2, 4) + "AB" + Le(1, 8) + Le(1, 2), "Truncated GC temp file (cas pathLen)."},
      {b + Le(2, 4) + "AB" + Le(1, 8) + Le(1'000'001, 4), "Invalid filePath length in GC temp file."},
      {b + Le(2, 4) + "AB" + Le(1, 8) + Le(0xFFFFFFFF, 4), "Invalid filePath length in GC temp file."},
      {b + Le(2, 4) + "AB" + Le(1, 8) + Le(5, 4) + "/p", "Truncated GC temp file (cas payload)."},
      {b + Le(2, 4) + "AB" + Le(1, 8) + Le(0, 4) + "x", ""},  // a cut bucket field is the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    CasShardWriter writer(dir.Str(), "cas", 3);
    writer.Dispose();
    WriteFile(writer.ShardPath(0x0AB >> writer.Shift()), c.shardBytes);
    EXPECT_EQ(ErrorOf([&] { writer.FlushToBucketFiles({}); }), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(ReadFile(dir / "cas_0AB.bin"), CasRecord("AB", 1, ""));
    }
  }
}

TEST(GcSpillFilesTest, TheRecordReaderReportsEveryTruncation) {
  // 25 bytes: id length in 0 to 3, id to 7, size to 15, path length to 19, path to 24. Keeping 6
  // thus cuts the id, 12 the size, 18 the path length and 21 the path.
  const std::string record = CasRecord("ABCD", 7, "/path");
  struct Case {
    std::size_t keep;
    std::string error;
  };
  const Case cases[] = {
      {2, ""},  // inside the id length: the clean end
      {6, "Truncated GC temp file (objectId)."},
      {12, "Truncated GC temp file (size)."},
      {18, "Truncated GC temp file (path length)."},
      {21, "Truncated GC temp file (path)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    TempDir dir;
    WriteFile(dir / "r.bin", record.substr(0, c.keep));
    GcSpillFileReader file((dir / "r.bin").string(), 64);
    BinaryBucketReader reader(file);
    BinaryBucketReader::Header header;
    EXPECT_EQ(ErrorOf([&] {
                if (reader.TryReadRecordHeader(header)) reader.ReadPathBytes(header.PathLength);
              }),
              c.error);
  }
  TempDir dir;
  for (const auto& [bytes, error] :
       std::vector<std::pair<std::string, std::string>>{
           {Le(0, 4), "Invalid objectId length in GC temp file."},
           {Le(4097, 4), "Invalid objectId length in GC temp file."},
           {Le(1, 4) + "A" + Le(1, 8) + Le(0xFFFFFFFF, 4), "Invalid filePath length in GC temp file."},
           {Le(1, 4) + "A" + Le(1, 8) + Le(1'000'001, 4), "Invalid filePath length in GC temp file."}}) {
    WriteFile(dir / "bad.bin", bytes);
    GcSpillFileReader file((dir / "bad.bin").string(), 64);
    BinaryBucketReader reader(file);
    BinaryBucketReader::Header header;
    EXPECT_EQ(ErrorOf([&] { reader.TryReadRecordHeader(header); }), error);
  }
}

TEST(GcSpillFilesTest, TheGarbageWriterEvictsTheLeastRecentFileAndAppendsOnReopen) {
  TempDir dir;
  BucketBinaryWriter writer(dir.Str(), "garbage", 3, 64);
  // Buckets 0 to 64 are 65 files against a limit of 64, so opening bucket 64 closes bucket 0, the
  // one unused for longest.
  for (std::uint32_t bucket = 0; bucket < 65; ++bucket) {
    writer.GetStream(bucket).Write(std::string_view("a"));
  }
  EXPECT_EQ(writer.OpenFileCount(), 64u);
  // Bucket 0 was evicted (its bytes are on disk); writing again appends after them.
  EXPECT_EQ(ReadFile(dir / "garbage_000.bin"), "a");
  writer.GetStream(0).Write(std::string_view("b"));
  // Close comes before the files are read, as an open stream may still hold bytes back.
  writer.Close();
  EXPECT_EQ(ReadFile(dir / "garbage_000.bin"), "ab");
  EXPECT_EQ(ReadFile(dir / "garbage_040.bin"), "a");
}

TEST(GcSpillFilesTest, TheTextLoaderKeepsOneCopyOfEachIdAndSkipsBlankLines) {
  TempDir dir;
  // Six lines hold text: blanks and the carriage return are trimmed, the two repeats of ABC1 drop
  // out and abc1 counts as an id of its own, which leaves 4. The last line has no line end and
  // still counts.
  WriteFile(dir / "reachable_ABC.txt",
            "ABC1\r\n  ABC2\t\n\n   \nABC1\nABC1\nabc1\nABC3");
  GcReachableIdSet set;
  set.LoadFromFile((dir / "reachable_ABC.txt").string(), {});
  EXPECT_EQ(set.Size(), 4u);
  for (const char* id : {"ABC1", "ABC2", "ABC3", "abc1"}) EXPECT_TRUE(set.Contains(id)) << id;
  EXPECT_FALSE(set.Contains("ABC2\t"));

  std::string longLine(200000, 'F');
  WriteFile(dir / "long.txt", longLine + "\nX");
  GcReachableIdSet longSet;
  longSet.LoadFromFile((dir / "long.txt").string(), {});
  EXPECT_TRUE(longSet.Contains(longLine));
  EXPECT_TRUE(longSet.Contains("X"));
}

TEST(GcSpillFilesTest, TheSpillRunLaysOutItsFolderAndRemovesIt) {
  TempDir dir;
  const std::string tmpGc = (dir / ".kovra/tmp/gc").string();
  std::string root;
  {
    GcSpillRun run = GcSpillRun::Create(dir.Str(), 3);
    root = run.RootDir();
    EXPECT_EQ(fs::path(root).parent_path().string(), tmpGc);
    const std::string name = fs::path(root).filename().string();
    ASSERT_EQ(name.size(), 15u + 1 + 32);
    EXPECT_EQ(name[8], '_');
    EXPECT_EQ(name[15], '_');
    EXPECT_EQ(Names(root), (std::vector<std::string>{"cas", "garbage", "reachable", "tree_reachable"}));
    EXPECT_EQ(run.GetReachablePath(0x12), root + "/reachable/reachable_012.txt");
    EXPECT_EQ(run.GetTreeReachablePath(0xABC), root + "/tree_reachable/reachable_ABC.txt");
    EXPECT_EQ(run.GetCasPath(1), root + "/cas/cas_001.bin");
    EXPECT_EQ(run.GetGarbagePath(0xFFF), root + "/garbage/garbage_FFF.bin");
    EXPECT_EQ(run.DeletedIdsPath(), root + "/deleted_ids.txt");
    // The bucket list keeps the order of first adding and ignores the second 5.
    run.CasBuckets.Add(5);
    run.CasBuckets.Add(2);
    run.CasBuckets.Add(5);
    EXPECT_EQ(run.CasBuckets.Items(), (std::vector<std::uint32_t>{5, 2}));
  }
  // Leaving the block destroys the run, which removes its folder and the parent left empty.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_FALSE(fs::exists(tmpGc));
}

}  // namespace
}  // namespace kovra
