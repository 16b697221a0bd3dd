#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/Generator.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/restore/RestoreInPlaceCheck.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Finding = RestoreInPlaceCheck::Finding;

std::string HashOf(const std::string& content) {
  const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return hasher->FinalizeHexAndReset();
}

Generator<ManifestFileRow> RowsOf(std::vector<ManifestFileRow> rows) {
  for (ManifestFileRow& row : rows) co_yield std::move(row);
}

// Each path of a working folder against a row for "saved": what stands there decides whether the
// restore may leave it, write it without looking, or must move it aside. Links are never
// followed, on the way or at the end, and a path the repository may hold but no folder may is
// never looked at. Checked on several workers, so every answer comes from a worker's thread.
TEST(RestoreInPlaceCheckTest, WhatStandsAtEachPathDecidesWhatTheRestoreDoes) {
  TempDir outside;
  WriteFile(outside / "saved.txt", "saved");
  TempDir work;
  fs::create_directories(work / "real");
  WriteFile(work / "real/held.txt", "saved");
  WriteFile(work / "real/same-size.txt", "SAVED");
  WriteFile(work / "real/longer.txt", "saved and more");
  fs::create_directories(work / "real/folder.txt");
  fs::create_symlink(work / "real/held.txt", work / "real/link.txt");
  fs::create_symlink(outside.Path(), work / "linked");
  WriteFile(work / "top.txt", "saved");

  struct Case {
    std::string path;
    Finding expected;
  };
  const std::vector<Case> cases{
      {"real/held.txt", Finding::Held},
      {"top.txt", Finding::Held},
      {"real/same-size.txt", Finding::Other},
      {"real/longer.txt", Finding::Other},
      {"real/folder.txt", Finding::Other},
      {"real/link.txt", Finding::Other},
      {"linked/saved.txt", Finding::Other},
      {"real/missing.txt", Finding::Absent},
      {"missing.txt", Finding::Absent},
      {"no-folder/missing.txt", Finding::Other},
      {"real/../top.txt", Finding::Other},
      {"real//held.txt", Finding::Other},
      // Cut at the NUL, the path would name the held file.
      {std::string("real/held.txt\0.bak", 18), Finding::Other},
  };
  std::vector<ManifestFileRow> rows;
  for (const Case& c : cases) rows.push_back(ManifestFileRow{c.path, 5, HashOf("saved")});
  // A row without a hash is never taken for the file, whatever stands there.
  rows.push_back(ManifestFileRow{"real/held.txt", 5, ""});

  const ConfinedDirectory workspace(work.Path().string());
  RestoreInPlaceCheck check(workspace, RowsOf(rows), 4, {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<RestoreInPlaceCheck::CheckedRow> checked = check.Next();
    ASSERT_TRUE(checked);
    SCOPED_TRACE(checked->Row.RelativePath);
    EXPECT_EQ(checked->Row, rows[i]);
    EXPECT_EQ(checked->Found, i < cases.size() ? cases[i].expected : Finding::Other);
  }
  EXPECT_FALSE(check.Next());
}

// Rows go to the workers in batches cut by count and by bytes, and come back in their own order
// whichever worker finishes first: a large file cuts a batch of its own, and every third file
// differs from its row.
TEST(RestoreInPlaceCheckTest, RowsOfManyBatchesComeBackInTheirOrder) {
  TempDir work;
  const std::string large(static_cast<std::size_t>(RestoreInPlaceCheck::kBatchBytes) + 1, 'x');
  std::vector<ManifestFileRow> rows;
  std::vector<Finding> expected;
  for (int i = 0; i < 3 * static_cast<int>(RestoreInPlaceCheck::kBatchRows); ++i) {
    const std::string path = "f" + std::to_string(i) + ".txt";
    const std::string saved = i == 200 ? large : "saved " + std::to_string(i);
    const bool differs = i % 3 == 0;
    WriteFile(work / path, differs ? "other " + std::to_string(i) : saved);
    rows.push_back(ManifestFileRow{path, static_cast<std::int64_t>(saved.size()), HashOf(saved)});
    expected.push_back(differs ? Finding::Other : Finding::Held);
  }

  const ConfinedDirectory workspace(work.Path().string());
  RestoreInPlaceCheck check(workspace, RowsOf(rows), 4, {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<RestoreInPlaceCheck::CheckedRow> checked = check.Next();
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->Row.RelativePath, rows[i].RelativePath);
    EXPECT_EQ(checked->Found, expected[i]) << rows[i].RelativePath;
  }
  EXPECT_FALSE(check.Next());
}

}  // namespace
}  // namespace kovra::test
