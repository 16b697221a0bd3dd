#include <gtest/gtest.h>

#include <filesystem>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraPaths.h"
#include "core/snapshot/SnapshotSelector.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using test::SnapshotIdAt;
using Wording = SnapshotSelectorWording;

struct Failed {
  std::string message;
  int exitCode = 0;
};

// The message and the exit code a command would print for a failed parse or resolution.
Failed FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return {error.what(), CliExitCodeClassifier::FromException(error, 1)};
  }
  ADD_FAILURE() << "the selector did not fail";
  return {};
}

class SnapshotSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int second = 1; second <= 3; ++second) {
      fixture.AddSnapshot("main", SnapshotIdAt(second), 1, "R");
    }
    fixture.AddSnapshot("main", SnapshotIdAt(4), 0, "");          // pending
    fixture.AddSnapshot("main", SnapshotIdAt(5), 1, "R", false);  // folder removed
  }

  std::string Resolve(const std::string& selector, Wording wording = Wording::Listing) {
    return SnapshotSelector::Parse(selector, wording).ResolveId(fixture.Workspace(), "main");
  }

  ManifestReadFixture fixture;
};

TEST_F(SnapshotSelectorTest, CandidatesAreCompleteSnapshotsWithAFolderNewestFirst) {
  EXPECT_EQ(SnapshotSelector::ListCandidateIds(fixture.Workspace(), "main"),
            (std::vector<std::string>{SnapshotIdAt(3), SnapshotIdAt(2), SnapshotIdAt(1)}));
  EXPECT_EQ(Resolve("@0"), SnapshotIdAt(3));
  EXPECT_EQ(Resolve(" '@2' "), SnapshotIdAt(1));
  EXPECT_EQ(Resolve("\"@+1\""), SnapshotIdAt(2));
  EXPECT_EQ(Resolve(SnapshotIdAt(2)), SnapshotIdAt(2));
  EXPECT_EQ(Resolve("20250101t000001"), SnapshotIdAt(1));  // a prefix, letters in any case

  ManifestDbReader reader(KovraPaths::GetManifestDbPath(fixture.Workspace()));
  const ManifestSnapshotRef ref = SnapshotSelector::Parse("@1", Wording::Extract)
                                      .ResolveReference(reader, fixture.Workspace(), "main");
  EXPECT_EQ(ref.SnapshotId, SnapshotIdAt(2));
  EXPECT_EQ(reader.GetSnapshotTreeMeta(ref.Seq).SnapshotId, SnapshotIdAt(2));
}

// Every form fails with one exit code whatever the command's words; the words stay each
// command's own.
TEST_F(SnapshotSelectorTest, EachFailureHasOneExitCodeInEveryWording) {
  const std::string spaceFolder = KovraPaths::GetSnapshotsSpacePath(fixture.Workspace(), "none");
  const std::string ambiguous = SnapshotIdAt(3) + ", " + SnapshotIdAt(2) + ", " + SnapshotIdAt(1);
  const std::string empty =
      "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.";
  const struct {
    std::string selector;
    int exitCode;
    std::string listing;
    std::string history;
    std::string fuse;
    std::string extract;
    std::string base;
  } cases[] = {
      {"", 2, empty, empty, empty, empty, empty},
      {" \"'\" ", 2, "", "", "", "", ""},  // '"'"' is one quote character: not blank
      {"''", 2, empty, empty, empty, empty, empty},
      {"@-1", 1, "Invalid snapshot selector '@-1'. Expected @N (N >= 0).",
       "Snapshot selector '@-1' is invalid. '@N' must be >= 0.",
       "Invalid snapshot selector. Expected @<non-negative int>.",
       "Invalid selector. Use @N where N is >= 0.",
       "Invalid base selector '@-1'. Expected @N where N >= 0."},
      {"@x", 1, "Invalid snapshot selector '@x'. Expected @N (N >= 0).",
       "Snapshot selector '@x' is invalid. Use '@N' (e.g. @0, @1).",
       "Invalid snapshot selector. Expected @<non-negative int>.",
       "Invalid selector. Use @N where N is >= 0.",
       "Invalid base selector '@x'. Expected @N where N >= 0."},
      {"@", 1, "Invalid snapshot selector '@'. Expected @N (N >= 0).",
       "Snapshot selector '@' is invalid. Use '@N' (e.g. @0, @1).",
       "Invalid snapshot selector. Expected @<n>.", "Invalid selector. Use @N where N is >= 0.",
       "Invalid base selector '@'. Expected @N where N >= 0."},
      {"@3", 4, "Snapshot index 3 is out of range. Only 3 snapshot(s) exist.",
       "Snapshot selector '@3' is out of range. Max is '@2'.",
       "Snapshot selector '@3' is out of range for space 'main'. Max is '@2'.",
       "Snapshot selector '@3' is out of range for space 'main'. Max is '@2'.",
       "Snapshot selector '@3' is out of range for space 'main'. Max is '@2'."},
      {"2025", 1, "Snapshot selector '2025' is ambiguous. Matches: " + ambiguous,
       "Snapshot id prefix '2025' is ambiguous.",
       "Snapshot prefix '2025' is ambiguous in space 'main'. Examples: '" + SnapshotIdAt(3) +
           "', '" + SnapshotIdAt(2) + "'.",
       "Snapshot prefix '2025' is ambiguous in space 'main'. Examples: '" + SnapshotIdAt(3) +
           "', '" + SnapshotIdAt(2) + "'.",
       "Snapshot prefix '2025' is ambiguous in space 'main'. Examples: '" + SnapshotIdAt(3) +
           "', '" + SnapshotIdAt(2) + "'."},
      // User text is never a pattern.
      {"%", 4, "No snapshot id matches selector '%'.", "Snapshot '%' was not found.",
       "Snapshot '%' not found in space 'main'.", "Snapshot '%' not found in space 'main'.",
       "Snapshot '%' not found in space 'main'."},
      // A phrase of another outcome inside the selector changes nothing.
      {"blocked for safety", 4, "No snapshot id matches selector 'blocked for safety'.",
       "Snapshot 'blocked for safety' was not found.",
       "Snapshot 'blocked for safety' not found in space 'main'.",
       "Snapshot 'blocked for safety' not found in space 'main'.",
       "Snapshot 'blocked for safety' not found in space 'main'."},
      // The pending snapshot is no candidate, even by its full id.
      {SnapshotIdAt(4), 4, "No snapshot id matches selector '" + SnapshotIdAt(4) + "'.",
       "Snapshot '" + SnapshotIdAt(4) + "' was not found.",
       "Snapshot '" + SnapshotIdAt(4) + "' not found in space 'main'.",
       "Snapshot '" + SnapshotIdAt(4) + "' not found in space 'main'.",
       "Snapshot '" + SnapshotIdAt(4) + "' not found in space 'main'."},
  };
  for (const auto& c : cases) {
    if (c.listing.empty()) {
      EXPECT_FALSE(SnapshotSelector::IsBlank(c.selector));
      continue;
    }
    const std::pair<Wording, std::string> wordings[] = {
        {Wording::Listing, c.listing}, {Wording::History, c.history},
        {Wording::Fuse, c.fuse},       {Wording::Extract, c.extract},
        {Wording::SaveBase, c.base},
    };
    for (const auto& [wording, message] : wordings) {
      const Failed failed = FailureOf([&] { Resolve(c.selector, wording); });
      EXPECT_EQ(failed.message, message) << c.selector;
      EXPECT_EQ(failed.exitCode, c.exitCode) << failed.message;
    }
  }
  // A space without a folder: delete and note name the folder; the commands whose messages name
  // the space tell it as a space without snapshots.
  for (const auto& [wording, message] :
       {std::pair{Wording::Listing,
                  "No snapshots directory for space 'none'. Expected at: " + spaceFolder},
        std::pair{Wording::Extract, std::string("No snapshots found for space 'none'.")},
        std::pair{Wording::Diff, std::string("No snapshots found for space 'none'.")},
        std::pair{Wording::Check, std::string("No snapshots found for space 'none'.")}}) {
    const Failed noFolder = FailureOf([&, wording = wording] {
      SnapshotSelector::Parse("@0", wording).ResolveId(fixture.Workspace(), "none");
    });
    EXPECT_EQ(noFolder.message, message);
    EXPECT_EQ(noFolder.exitCode, 4);
  }
}

TEST_F(SnapshotSelectorTest, AnOverlongSelectorIsAUsageError) {
  const Failed failed = FailureOf([&] { Resolve(std::string(120000, 'a')); });
  EXPECT_EQ(failed.message,
            "The snapshot selector is too long (120000 characters). A snapshot selector is @N, a "
            "snapshot id or an id prefix of at most 255 characters.");
  EXPECT_EQ(failed.exitCode, 2);
}

TEST_F(SnapshotSelectorTest, AnEmptySpaceHasNoSnapshots) {
  std::filesystem::create_directories(
      KovraPaths::GetSnapshotsSpacePath(fixture.Workspace(), "dev"));
  for (const auto& [wording, message] :
       {std::pair{Wording::Listing, "No snapshots found in space 'dev'."},
        std::pair{Wording::History, "No snapshots found."},
        std::pair{Wording::Fuse, "No snapshots found for space 'dev'."}}) {
    const Failed failed = FailureOf([&, wording = wording] {
      SnapshotSelector::Parse("@0", wording).ResolveId(fixture.Workspace(), "dev");
    });
    EXPECT_EQ(failed.message, message);
    EXPECT_EQ(failed.exitCode, 4);
  }
}

TEST(SnapshotSelectorFoldersTest, WithoutAManifestEveryFolderIsACandidate) {
  test::TempDir workspace;
  for (const char* name :
       {"20250101T000001000Z_a", "20250101T000003000Z_c", "20250101T000002000Z_b"}) {
    std::filesystem::create_directories(
        KovraPaths::GetSnapshotIdPath(workspace.Str(), "main", name));
  }
  const auto resolve = [&](const char* selector) {
    return SnapshotSelector::Parse(selector, Wording::Listing).ResolveId(workspace.Str(), "main");
  };
  EXPECT_EQ(resolve("@0"), "20250101T000003000Z_c");
  EXPECT_EQ(resolve("@2"), "20250101T000001000Z_a");
}

TEST(SnapshotSelectorAmongTest, AnExactIdWinsOverALongerOneItPrefixes) {
  const std::vector<std::string> ids{"abc7", "abc", "xyz"};
  EXPECT_EQ(SnapshotSelector::Parse("ABC", Wording::History).ResolveAmong(ids, "main"), "abc");
  EXPECT_EQ(SnapshotSelector::Parse("xY", Wording::History).ResolveAmong(ids, "main"), "xyz");
  EXPECT_EQ(SnapshotSelector::Parse("'@2'", Wording::History).ResolveAmong(ids, "main"), "xyz");
}

TEST(SnapshotSelectorAmongTest, SevenMatchesListFive) {
  std::vector<std::string> ids;
  for (int i = 7; i >= 1; --i) ids.push_back("id" + std::to_string(i));
  const Failed failed = FailureOf(
      [&] { SnapshotSelector::Parse("id", Wording::Listing).ResolveAmong(ids, "main"); });
  EXPECT_EQ(failed.message,
            "Snapshot selector 'id' is ambiguous. Matches: id7, id6, id5, id4, id3, ...");
  EXPECT_EQ(failed.exitCode, 1);
}

TEST(SnapshotSelectorNormalizeTest, QuotesAndBlanks) {
  EXPECT_EQ(SnapshotSelector::Normalize("  'abc'  "), "abc");
  EXPECT_EQ(SnapshotSelector::Normalize("\" abc \""), "abc");
  EXPECT_EQ(SnapshotSelector::Normalize("'"), "'");
  EXPECT_EQ(SnapshotSelector::Normalize("'abc\""), "'abc\"");
  for (const char* blank : {"", "  ", "''", "\" \"", " '\t' "}) {
    EXPECT_TRUE(SnapshotSelector::IsBlank(blank)) << blank;
  }
}

}  // namespace
}  // namespace kovra
