/*
 * Checks how a selector such as @N, a full snapshot id or an id prefix is turned into one snapshot
 * id. Most tests resolve within a space of a prepared workspace, with a manifest or with snapshot
 * folders alone; others pass an ordered list of ids directly. Failures are checked by message and
 * by the exit code derived from them, since a command reports both. Candidates are ordered from
 * newest to oldest, so @0 is the newest.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "cli/CliExitCodeClassifier.h"
#include "cli/SnapshotSelectorResolver.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "support/TempDir.h"

namespace kovra {
namespace {

using test::ManifestReadFixture;
using test::SnapshotIdAt;
using Resolver = SnapshotSelectorResolver;

// The message and the exit code a command would print for a failed resolution.
std::pair<std::string, int> FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return {error.what(), CliExitCodeClassifier::FromException(error, 1)};
  }
  // This records a failure without ending the test, so the caller goes on with an empty message
  // and code 0 and its own comparisons fail too.
  ADD_FAILURE() << "resolution did not fail";
  return {};
}

// Holds five snapshots in space main, of which only 1, 2 and 3 may be selected. The other two each
// break one condition for a candidate: being complete or having a folder.
class SnapshotSelectorResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ids are added from oldest to newest, so returning them in insertion order would fail the
    // newest-first checks.
    for (int second = 1; second <= 3; ++second) {
      fixture.AddSnapshot("main", SnapshotIdAt(second), 1, "R");
    }
    fixture.AddSnapshot("main", SnapshotIdAt(4), 0, "");          // pending
    fixture.AddSnapshot("main", SnapshotIdAt(5), 1, "R", false);  // folder removed
  }

  // Fixes the space to main; tests that need another space call the resolver directly.
  std::string Resolve(const std::string& selector) {
    return Resolver::ResolveInSpace(fixture.Workspace(), "main", selector);
  }

  ManifestReadFixture fixture;
};

TEST_F(SnapshotSelectorResolverTest, CandidatesAreCompleteSnapshotsWithAFolderNewestFirst) {
  EXPECT_EQ(Resolver::ListCandidateIds(fixture.Workspace(), "main"),
            (std::vector<std::string>{SnapshotIdAt(3), SnapshotIdAt(2), SnapshotIdAt(1)}));
  EXPECT_EQ(Resolve("@0"), SnapshotIdAt(3));
  // Blanks around the quotes and the quotes themselves are removed before the index is read. With
  // three candidates, @2 is the last and oldest one.
  EXPECT_EQ(Resolve(" '@2' "), SnapshotIdAt(1));
  // A plus sign before the index is allowed, while the minus sign in @-1 is refused.
  EXPECT_EQ(Resolve("\"@+1\""), SnapshotIdAt(2));
  EXPECT_EQ(Resolve(SnapshotIdAt(2)), SnapshotIdAt(2));
  EXPECT_EQ(Resolve("20250101t000001"), SnapshotIdAt(1));  // a prefix, letters in any case
}

TEST_F(SnapshotSelectorResolverTest, FailuresCarryTheirExitCodes) {
  // The message for an unknown space names the folder that was looked for, so the expected text is
  // built from the same path helper.
  const std::string spaceFolder = KovraPaths::GetSnapshotsSpacePath(fixture.Workspace(), "none");
  // Code 4 marks selectors that are well formed but find nothing; code 1 marks malformed or
  // ambiguous ones. The prefix 2025 fits all three candidates, and the message lists them newest
  // first.
  const struct {
    std::string space;
    std::string selector;
    std::string message;
    int exitCode;
  } cases[] = {
      {"main", "@3", "Snapshot index 3 is out of range. Only 3 snapshot(s) exist.", 4},
      {"main", "@-1", "Invalid snapshot selector '@-1'. Expected @N (N >= 0).", 1},
      {"main", "@x", "Invalid snapshot selector '@x'. Expected @N (N >= 0).", 1},
      {"main", "2025",
       "Snapshot selector '2025' is ambiguous. Matches: " + SnapshotIdAt(3) + ", " +
           SnapshotIdAt(2) + ", " + SnapshotIdAt(1),
       1},
      {"main", "9", "No snapshot id matches selector '9'.", 4},
      // User text is never a pattern.
      {"main", "%", "No snapshot id matches selector '%'.", 4},
      {"main", "2025010_", "No snapshot id matches selector '2025010_'.", 4},
      // The pending snapshot is no candidate, even by its full id.
      {"main", SnapshotIdAt(4), "No snapshot id matches selector '" + SnapshotIdAt(4) + "'.", 4},
      {"none", "@0", "No snapshots directory for space 'none'. Expected at: " + spaceFolder, 4},
  };
  for (const auto& c : cases) {
    const auto [message, exitCode] =
        FailureOf([&] { Resolver::ResolveInSpace(fixture.Workspace(), c.space, c.selector); });
    EXPECT_EQ(message, c.message) << c.selector;
    EXPECT_EQ(exitCode, c.exitCode) << message;
  }
}

TEST_F(SnapshotSelectorResolverTest, ABlankSelectorIsRefused) {
  // The last two inputs are blank only after their quotes are removed, so the emptiness check has
  // to follow the unquoting.
  for (const std::string blank : {"", "  ", "''", "\" \""}) {
    try {
      Resolve(blank);
      FAIL() << "accepted '" << blank << "'";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.ParamName(), "selector");
      EXPECT_EQ(std::string(error.what()),
                "The snapshot selector is empty. Give @N, a snapshot id or a snapshot id prefix.");
    }
  }
  std::string id, message;
  const std::vector<std::string> one{SnapshotIdAt(1)};
  // The Try form reports a blank selector by returning false instead of throwing, and leaves the
  // id empty.
  EXPECT_FALSE(Resolver::TryResolveFromOrderedIds("  ", &one, id, message));
  EXPECT_TRUE(id.empty());
}

TEST_F(SnapshotSelectorResolverTest, AnEmptySpaceHasNoSnapshots) {
  // The folder exists but holds no snapshot. This gives a different message from a space without a
  // folder, though both end with code 4.
  std::filesystem::create_directories(
      KovraPaths::GetSnapshotsSpacePath(fixture.Workspace(), "dev"));
  const auto [message, exitCode] =
      FailureOf([&] { Resolver::ResolveInSpace(fixture.Workspace(), "dev", "@0"); });
  EXPECT_EQ(message, "No snapshots found in space 'dev'.");
  EXPECT_EQ(exitCode, 4);
}

// Without a manifest the folder names decide both which snapshots exist and their order. They are
// created as 1, 3, 2, so neither creation order nor its reverse gives the expected result: @0 is
// the folder ending in _c and @2 the one ending in _a.
TEST(SnapshotSelectorResolverFoldersTest, WithoutAManifestEveryFolderIsACandidate) {
  test::TempDir workspace;
  for (const char* name :
       {"20250101T000001000Z_a", "20250101T000003000Z_c", "20250101T000002000Z_b"}) {
    std::filesystem::create_directories(
        KovraPaths::GetSnapshotIdPath(workspace.Str(), "main", name));
  }
  EXPECT_EQ(Resolver::ResolveInSpace(workspace.Str(), "main", "@0"), "20250101T000003000Z_c");
  EXPECT_EQ(Resolver::ResolveInSpace(workspace.Str(), "main", "@2"), "20250101T000001000Z_a");
}

TEST(SnapshotSelectorResolverOrderedIdsTest, ResolvesAmongGivenIds) {
  std::vector<std::string> ids;
  // Counting down puts abc7 first, and xyz follows abc1. That makes eight ids with positions 0 to
  // 7, so @7 is xyz and @8 is just out of range.
  for (int i = 7; i >= 1; --i) ids.push_back("abc" + std::to_string(i));
  ids.push_back("xyz");
  const struct {
    std::string selector;
    bool ok;
    // Holds the resolved id if ok is true and the error message otherwise.
    std::string result;
    int exitCode;
  } cases[] = {
      {"@0", true, "abc7", 0},
      {"'@7'", true, "xyz", 0},
      {"@8", false, "Snapshot selector '@8' is out of range. Max is '@7'.", 4},
      {"@", false, "Snapshot selector '@' is invalid. Use '@N' (e.g. @0, @1).", 1},
      {"@z", false, "Snapshot selector '@z' is invalid. Use '@N' (e.g. @0, @1).", 1},
      {"@-2", false, "Snapshot selector '@-2' is invalid. '@N' must be >= 0.", 1},
      {"ABC3", true, "abc3", 0},
      {"XY", true, "xyz", 0},
      {"abc", false, "Snapshot id prefix 'abc' is ambiguous.", 1},
      {"q", false, "Snapshot 'q' was not found.", 4},
      {"%", false, "Snapshot '%' was not found.", 4},
  };
  for (const auto& c : cases) {
    std::string id, message;
    EXPECT_EQ(Resolver::TryResolveFromOrderedIds(c.selector, &ids, id, message), c.ok)
        << c.selector;
    EXPECT_EQ(c.ok ? id : message, c.result);
    if (!c.ok) {
      // The exit code is derived from the wording alone, so changing a message can change the code
      // a command returns.
      EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), c.exitCode) << message;
      // The throwing form must refuse the same selectors that the Try form refuses.
      EXPECT_THROW(Resolver::ResolveFromOrderedIds(c.selector, ids), InvalidOperationError);
    }
  }
  std::string id, message;
  // A null list counts as having no snapshots and is not an error of the caller.
  EXPECT_FALSE(Resolver::TryResolveFromOrderedIds("@0", nullptr, id, message));
  EXPECT_EQ(message, "No snapshots found.");
  EXPECT_EQ(CliExitCodeClassifier::FromMessage(message, 1), 4);
}

// An ambiguous prefix lists at most five matches and then an ellipsis. Here id7 to id3 are named,
// while id2 and id1 are left out; the three matches in the earlier test are listed in full.
TEST(SnapshotSelectorResolverOrderedIdsTest, SevenMatchesListFive) {
  test::TempDir workspace;
  for (int i = 1; i <= 7; ++i) {
    std::filesystem::create_directories(
        KovraPaths::GetSnapshotIdPath(workspace.Str(), "main", "id" + std::to_string(i)));
  }
  const auto [message, exitCode] =
      FailureOf([&] { Resolver::ResolveInSpace(workspace.Str(), "main", "id"); });
  EXPECT_EQ(message, "Snapshot selector 'id' is ambiguous. Matches: id7, id6, id5, id4, id3, ...");
  EXPECT_EQ(exitCode, 1);
}

// Blanks are trimmed both outside and inside a pair of quotes. Quotes are removed only as a
// matching pair, so a single quote character or two different ones stay as they are.
TEST(SnapshotSelectorResolverNormalizeTest, QuotesAndBlanks) {
  EXPECT_EQ(Resolver::NormalizeSelector("  'abc'  "), "abc");
  EXPECT_EQ(Resolver::NormalizeSelector("\" abc \""), "abc");
  EXPECT_EQ(Resolver::NormalizeSelector("'"), "'");
  EXPECT_EQ(Resolver::NormalizeSelector("'abc\""), "'abc\"");
}

}  // namespace
}  // namespace kovra
