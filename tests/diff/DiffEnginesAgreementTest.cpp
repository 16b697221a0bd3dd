#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/common/KovraErrors.h"
#include "core/diff/DiffService.h"
#include "core/diff/DiffSnapshotFastComparer.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "diff/DiffTestStreams.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

struct Outcome {
  int rightOnly = 0, leftOnly = 0, changed = 0, unchanged = 0;
  std::vector<std::string> rightOnlyPaths, leftOnlyPaths, changedPaths;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "R" << o.rightOnly << " L" << o.leftOnly << " C" << o.changed << " U" << o.unchanged;
  for (const auto& [name, list] : {std::pair{"right", &o.rightOnlyPaths},
                                   std::pair{"left", &o.leftOnlyPaths},
                                   std::pair{"changed", &o.changedPaths}}) {
    out << " " << name << "[";
    for (const auto& p : *list) out << p << ";";
    out << "]";
  }
  return out;
}

Outcome Sorted(DiffResult& result) {
  Outcome o{result.RightOnly, result.LeftOnly, result.Changed, result.Unchanged,
            test::Paths(*result.RightOnlyPaths), test::Paths(*result.LeftOnlyPaths),
            test::Paths(*result.ChangedPaths)};
  for (auto* list : {&o.rightOnlyPaths, &o.leftOnlyPaths, &o.changedPaths}) {
    std::sort(list->begin(), list->end());
  }
  return o;
}

// Two saves of one workspace: `before` shapes the first, `after` changes it for the second.
class TwoSnapshots {
 public:
  TwoSnapshots(const std::function<void(const fs::path&)>& before,
               const std::function<void(const fs::path&)>& after) {
    before(w_.Root());
    leftId_ = w_.Save();
    after(w_.Root());
    rightId_ = w_.Save();
  }

  std::string Db() const { return (w_.Root() / ".kovra/store/manifests/manifest.db").string(); }
  std::int64_t Seq(const std::string& id) const {
    return std::stoll(w_.Sql("SELECT seq FROM snapshots WHERE snapshot_id='" + id + "';"));
  }
  std::int64_t LeftSeq() const { return Seq(leftId_); }
  std::int64_t RightSeq() const { return Seq(rightId_); }
  const test::SnapshotWorkspace& Workspace() const { return w_; }

  Outcome General(const DiffOptions& options, bool caseSensitive) const {
    DiffResult result = DiffService().Diff(
        DiffSnapshotLoader::LoadAsDiffFiles(Db(), LeftSeq(), caseSensitive, options, {}),
        DiffSnapshotLoader::LoadAsDiffFiles(Db(), RightSeq(), caseSensitive, options, {}),
        options, nullptr, {});
    return Sorted(result);
  }
  Outcome Fast(const DiffOptions& options) const {
    DiffResult result =
        DiffSnapshotFastComparer::DiffSnapshotsFast(Db(), LeftSeq(), RightSeq(), options, nullptr, {});
    return Sorted(result);
  }

 private:
  test::SnapshotWorkspace w_;
  std::string leftId_;
  std::string rightId_;
};

struct AgreementCase {
  const char* name;
  std::function<void(const fs::path&)> before;
  std::function<void(const fs::path&)> after;
  Outcome expected;
};

// Every snapshot also holds the kovraignore.json that init writes.
TEST(DiffEnginesAgreementTest, FastAndGeneralEnginesGiveTheSameAnswer) {
  const auto base = [](const fs::path& w) {
    WriteFile(w / "a.txt", "a");
    WriteFile(w / "src/main.c", "int main;");
    WriteFile(w / "src/lib/util.c", "util");
    WriteFile(w / "docs/readme", "readme");
  };
  const std::vector<AgreementCase> cases = {
      {"identical", base, [](const fs::path&) {}, {0, 0, 0, 8, {}, {}, {}}},
      {"edit add delete", base,
       [](const fs::path& w) {
         WriteFile(w / "src/lib/util.c", "changed");
         WriteFile(w / "src/lib/new.c", "new");
         fs::remove(w / "docs/readme");
       },
       {1, 1, 1, 6, {"src/lib/new.c"}, {"docs/readme"}, {"src/lib/util.c"}}},
      {"file becomes folder", base,
       [](const fs::path& w) {
         fs::remove(w / "a.txt");
         WriteFile(w / "a.txt/inner/x", "x");
       },
       {2, 0, 1, 7, {"a.txt/inner", "a.txt/inner/x"}, {}, {"a.txt"}}},
      {"folder becomes file", base,
       [](const fs::path& w) {
         fs::remove_all(w / "src");
         WriteFile(w / "src", "now a file");
       },
       {0, 3, 1, 4, {}, {"src/lib", "src/lib/util.c", "src/main.c"}, {"src"}}},
      {"links", [base](const fs::path& w) {
         base(w);
         fs::create_symlink("a.txt", w / "l1");
         fs::create_symlink("a.txt", w / "l2");
         WriteFile(w / "l3", "file");
       },
       [](const fs::path& w) {
         fs::remove(w / "l1");
         fs::create_symlink("docs", w / "l1");
         fs::remove(w / "l3");
         fs::create_symlink("a.txt", w / "l3");
       },
       {0, 0, 2, 9, {}, {}, {"l1", "l3"}}},
      {"empty folders", base,
       [](const fs::path& w) {
         fs::remove_all(w / "docs");
         fs::create_directories(w / "empty/deeper");
       },
       {2, 2, 0, 6, {"empty", "empty/deeper"}, {"docs", "docs/readme"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TwoSnapshots snapshots(c.before, c.after);
    const DiffOptions options = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
    const Outcome fast = snapshots.Fast(options);
    EXPECT_EQ(fast, snapshots.General(options, true));
    EXPECT_EQ(fast, c.expected);
  }
}

TEST(DiffEnginesAgreementTest, CaseOnlyRenamesMatchInBothEnginesWhenCaseIsIgnored) {
  const TwoSnapshots snapshots(
      [](const fs::path& w) {
        WriteFile(w / "dir/a.txt", "same");
        WriteFile(w / "z", "z");
      },
      [](const fs::path& w) {
        fs::remove_all(w / "dir");
        WriteFile(w / "Dir/A.txt", "same");
        WriteFile(w / "Dir/c", "new");
      });
  const DiffOptions exact = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
  EXPECT_EQ(snapshots.Fast(exact), snapshots.General(exact, true));
  EXPECT_EQ(snapshots.Fast(exact).leftOnly, 2);

  // Snapshots that ignore case (as saved on such a file system): the rename is no change.
  snapshots.Workspace().Sql("UPDATE snapshots SET case_sensitive=0;");
  const DiffOptions folded = DiffOptions{}.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase);
  const Outcome fast = snapshots.Fast(folded);
  EXPECT_EQ(fast, snapshots.General(folded, false));
  EXPECT_EQ(fast, (Outcome{1, 0, 0, 4, {"Dir/c"}, {}, {}}));
}

TEST(DiffEnginesAgreementTest, FastComparerRefusesWhatItCannotAnswer) {
  const TwoSnapshots snapshots([](const fs::path& w) { WriteFile(w / "a", "1"); },
                               [](const fs::path& w) { WriteFile(w / "a", "2"); });
  const DiffOptions exact = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
  const auto refuse = [&](DiffOptions options, const char* message) {
    SCOPED_TRACE(message);
    try {
      snapshots.Fast(options);
      ADD_FAILURE() << "no failure";
    } catch (const InvalidOperationError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  };
  DiffOptions prefixed = exact;
  prefixed.PathPrefix = "src";
  refuse(prefixed, "Fast snapshot diff does not support --prefix. Use the normal diff pipeline.");
  DiffOptions detail = exact;
  detail.Detail = true;
  refuse(detail, "Fast snapshot diff does not support --detail. Use the normal diff pipeline.");
  DiffOptions unlimited = exact;
  unlimited.ListLimit = -1;
  refuse(unlimited, "Fast snapshot diff does not support --limit -1. Use the normal diff pipeline.");
  refuse(DiffOptions{}.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase),
         "Fast snapshot diff does not support ignore-case comparison on case-sensitive "
         "snapshots. Use the normal diff pipeline.");
  EXPECT_THROW(DiffSnapshotFastComparer::DiffSnapshotsFast(snapshots.Db(), 0, 1, exact, nullptr, {}),
               ArgumentOutOfRangeError);

  DiffOptions zero = exact;
  zero.ListLimit = 0;
  const Outcome limited = snapshots.Fast(zero);
  EXPECT_EQ(limited.changed, 1);
  EXPECT_TRUE(limited.changedPaths.empty());

  snapshots.Workspace().Sql("UPDATE snapshots SET status=0 WHERE seq=" +
                            std::to_string(snapshots.LeftSeq()) + ";");
  refuse(exact, "Left snapshot is not finalized (status=0).");
}

}  // namespace
}  // namespace kovra
