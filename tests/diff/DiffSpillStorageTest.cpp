#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "core/diff/DiskBackedStringList.h"
#include "core/diff/SqliteRightIndex.h"
#include "diff/DiffTestStreams.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

DiffRightEntry Entry(std::string hash) {
  DiffRightEntry entry;
  entry.ContentHash = std::move(hash);
  entry.Size = 3;
  return entry;
}

std::vector<std::string> Unmatched(SqliteRightIndex& index) {
  std::vector<std::string> paths;
  auto stream = index.EnumerateUnmatchedPaths({});
  while (stream.Next()) paths.push_back(stream.Current());
  return paths;
}

TEST(SqliteRightIndexTest, EveryLayoutKeepsFirstSeqCaseAndMatchesOnce) {
  struct Case {
    bool ignoreCase;
    bool allowCollation;
    SqliteRightIndex::Layout layout;
  };
  for (const Case& c : {Case{false, true, SqliteRightIndex::Layout::Exact},
                        Case{true, true, SqliteRightIndex::Layout::Collation},
                        Case{true, false, SqliteRightIndex::Layout::FoldedKey}}) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    test::TempDir temp;
    std::string file;
    {
      auto index = SqliteRightIndex::CreateTemp(temp.Str(), c.ignoreCase, c.allowCollation);
      file = index->FilePath();
      EXPECT_EQ(index->GetLayout(), c.layout);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      index->BeginBulkLoad();
      index->AddOrUpdate("A.txt", 0, Entry("first"));
      index->AddOrUpdate("b", 1, Entry("b"));
      index->AddOrUpdate("a.txt", 2, Entry("second"));
      index->AddOrUpdate("c", 3, Entry("c"));
      index->EndBulkLoad();
      index->BeginCompare();

      const auto found = index->TryGetAndMarkMatched("A.TXT");
      if (c.ignoreCase) {
        ASSERT_TRUE(found);
        EXPECT_EQ(found->ContentHash, "second");
        EXPECT_FALSE(index->TryGetAndMarkMatched("a.txt")) << "a row matches once";
        EXPECT_EQ(Unmatched(*index), (std::vector<std::string>{"b", "c"}));
      } else {
        EXPECT_FALSE(found);
        EXPECT_EQ(index->TryGetAndMarkMatched("a.txt")->ContentHash, "second");
        EXPECT_EQ(Unmatched(*index), (std::vector<std::string>{"A.txt", "b", "c"}));
      }
      // Updating a matched row keeps it matched.
      index->AddOrUpdate("b", 9, Entry("b2"));
      ASSERT_EQ(index->TryGetAndMarkMatched("b")->ContentHash, "b2");
      index->AddOrUpdate("b", 10, Entry("b3"));
      EXPECT_FALSE(index->TryGetAndMarkMatched("b"));
      index->EndCompare(true);
      EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(SqliteRightIndexTest, BulkInsertKeepsTheMemoryIndexOrder) {
  InsertionOrderedRightIndex memory(true);
  memory.Set("Zeta", Entry("z"));
  memory.Set("alpha", Entry("a"));
  memory.Set("ZETA", Entry("z2"));
  EXPECT_EQ(memory.TryTake("zeta")->ContentHash, "z2");
  memory.Set("mid", Entry("m"));
  ASSERT_EQ(memory.Count(), 2u);

  auto index = SqliteRightIndex::CreateTemp(std::nullopt, true);
  index->BulkInsertFrom(memory, 5);
  index->AddOrUpdate("Omega", 7, Entry("o"));
  index->BeginCompare();
  EXPECT_EQ(Unmatched(*index), (std::vector<std::string>{"alpha", "mid", "Omega"}));
  index->EndCompare(false);
}

TEST(DiskBackedStringListTest, ReadsByIndexAndInOrderAndDeletesItsFile) {
  test::TempDir temp;
  std::string file;
  {
    auto list = DiskBackedStringList::CreateTemp(temp.Str());
    file = list->FilePath();
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (int i = 0; i < 2500; ++i) list->Add(i == 7 ? "" : "path/" + std::to_string(i));
    EXPECT_EQ(list->At(2049), "path/2049");
    EXPECT_EQ(list->At(7), "");
    EXPECT_EQ(list->At(0), "path/0");
    EXPECT_THROW(list->At(2500), ArgumentOutOfRangeError);
    EXPECT_THROW(list->Add("late"), ObjectDisposedError);
    for (int pass = 0; pass < 2; ++pass) {
      const auto paths = test::Paths(*list);
      ASSERT_EQ(paths.size(), 2500u);
      EXPECT_EQ(paths[7], "");
      EXPECT_EQ(paths[2499], "path/2499");
    }
    // 4-byte little-endian lengths, then the bytes.
    EXPECT_EQ(fs::file_size(file), 2500u * 4 + [] {
      std::size_t bytes = 0;
      for (int i = 0; i < 2500; ++i) bytes += i == 7 ? 0 : ("path/" + std::to_string(i)).size();
      return bytes;
    }());
  }
  EXPECT_FALSE(fs::exists(file));

  auto empty = DiskBackedStringList::CreateTemp(temp.Str());
  const std::string emptyFile = empty->FilePath();
  EXPECT_TRUE(test::Paths(*empty).empty());
  empty->Dispose();
  EXPECT_FALSE(fs::exists(emptyFile));
}

}  // namespace
}  // namespace kovra
