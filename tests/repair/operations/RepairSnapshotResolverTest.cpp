#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "core/repair/operations/RepairSnapshotResolver.h"
#include "core/snapshot/SnapshotSelectorError.h"
#include "support/RepoFixture.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairSnapshotResolverTest, NormalizeRemovesOnePairOfMatchingQuotes) {
  struct Row {
    std::string in, out;
  };
  for (const Row& row : {
           Row{"  '@1'  ", "@1"},
           Row{"\" 2026 \"", "2026"},
           Row{"'", "'"},
           Row{"''", ""},
           Row{"'abc\"", "'abc\""},
           Row{"''x''", "'x'"},
           Row{" plain ", "plain"},
       }) {
    EXPECT_EQ(RepairSnapshotResolver::NormalizeSelector(row.in), row.out) << row.in;
  }
}

TEST(RepairSnapshotResolverTest, ParsesTheAtFormAndExplainsMalformedOnes) {
  struct Row {
    std::string selector;
    bool atForm;
    std::int32_t index;
    std::string error;
  };
  const std::string usage = "'. Use '@0' for latest, '@1' for previous, etc.";
  for (const Row& row : {
           Row{"2026-01", false, 0, ""},
           Row{"@0", true, 0, ""},
           Row{"@ 2 ", true, 2, ""},
           Row{"@+3", true, 3, ""},
           Row{"@-1", true, 0, "Invalid snapshot selector '@-1'. '@N' must be >= 0."},
           Row{"@", true, 0,
               "Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc."},
           Row{"@x", true, 0, "Invalid snapshot selector '@x" + usage},
           Row{"@2147483648", true, 0, "Invalid snapshot selector '@2147483648" + usage},
           Row{"@2147483647", true, 2147483647, ""},
           Row{"@1,000", true, 0, "Invalid snapshot selector '@1,000" + usage},
       }) {
    std::int32_t index = -7;
    std::string error = "stale";
    EXPECT_EQ(RepairSnapshotResolver::TryParseAtSelector(row.selector, index, error), row.atForm)
        << row.selector;
    EXPECT_EQ(index, row.index) << row.selector;
    EXPECT_EQ(error, row.error) << row.selector;
  }
}

TEST(RepairSnapshotResolverTest, ResolvesInTheRequestedSpace) {
  test::TempDir workspace;
  test::RepoFixture repo(workspace.Path());
  const std::string older = test::RepoFixture::IdAt(1767225600000);
  const std::string newer = test::RepoFixture::IdAt(1767312000000);
  const std::int64_t olderSeq = repo.AddSnapshot({.id = older});
  const std::int64_t newerSeq = repo.AddSnapshot({.id = newer});
  repo.AddSnapshot({.space = "work", .id = test::RepoFixture::IdAt(1767398400000)});
  ManifestDbReader reader(repo.DbPath());
  const std::string root = workspace.Str();

  EXPECT_EQ(RepairSnapshotResolver::Resolve(reader, root, "main", " '@0' "),
            (RepairSnapshotRef{newerSeq, "main", newer}));
  EXPECT_EQ(RepairSnapshotResolver::Resolve(reader, root, "main", "@1"),
            (RepairSnapshotRef{olderSeq, "main", older}));
  EXPECT_EQ(RepairSnapshotResolver::Resolve(reader, root, "main", older.substr(0, 12)),
            (RepairSnapshotRef{olderSeq, "main", older}));

  using testing::StrEq;
  using testing::ThrowsMessage;
  EXPECT_THAT(
      [&] { RepairSnapshotResolver::Resolve(reader, root, "main", "@-1"); },
      ThrowsMessage<ArgumentError>(StrEq("Invalid snapshot selector '@-1'. '@N' must be >= 0.")));
  EXPECT_THAT([&] { RepairSnapshotResolver::Resolve(reader, root, " ", "@0"); },
              ThrowsMessage<ArgumentError>(StrEq("Space must not be null or empty.")));
  EXPECT_THAT([&] { RepairSnapshotResolver::Resolve(reader, root, "main", "  "); },
              ThrowsMessage<ArgumentError>(StrEq("Selector must not be null or empty.")));
  EXPECT_THAT([&] { RepairSnapshotResolver::Resolve(reader, root, "main", "@2"); },
              ThrowsMessage<SnapshotSelectorError>(
                  StrEq("Snapshot selector '@2' is out of range for space 'main'. Max is '@1'.")));
  EXPECT_THAT(
      [&] { RepairSnapshotResolver::Resolve(reader, root, "main", "2099"); },
      ThrowsMessage<SnapshotSelectorError>(StrEq("Snapshot '2099' not found in space 'main'.")));
}

}  // namespace
}  // namespace kovra
