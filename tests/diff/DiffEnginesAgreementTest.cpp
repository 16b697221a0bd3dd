/*
 * Compares two ways of diffing a pair of saved snapshots: the general engine, which loads both
 * sides as streams of files, and the fast comparer, which works straight on the manifest database.
 * TwoSnapshots saves one workspace twice and runs either engine on the pair; the results are
 * reduced to an Outcome with sorted lists, so they can be compared for equality. Further tests pin
 * the requests that the fast comparer turns down, and show that the general engine answers the
 * same when a memory limit makes it move the right side to disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/common/KovraErrors.h"
#include "core/common/KovraOsMemory.h"
#include "core/diff/DiffService.h"
#include "core/diff/DiffSnapshotFastComparer.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "diff/DiffTestStreams.h"
#include "support/RecordingSink.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

// Filled by position in the tests: right only, left only, changed and unchanged, then the three
// lists in the order right, left, changed. Unchanged entries are counted but have no list.
struct Outcome {
  int rightOnly = 0, leftOnly = 0, changed = 0, unchanged = 0;
  std::vector<std::string> rightOnlyPaths, leftOnlyPaths, changedPaths;
  bool operator==(const Outcome&) const = default;
};

// Lets a failed EXPECT_EQ print the counts and paths of both sides instead of raw bytes.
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

// The counts are taken from the result's own totals and not from the lists, which a list limit can
// cut short. Sorting removes the order in which an engine happened to find its paths, so equality
// tests only which paths were found.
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
    // The order matters: the second save sees the first state as edited in place by after, so
    // whatever after leaves alone is the same in both snapshots.
    before(w_.Root());
    leftId_ = w_.Save();
    after(w_.Root());
    rightId_ = w_.Save();
  }

  std::string Db() const { return (w_.Root() / ".kovra/store/manifests/manifest.db").string(); }
  std::int64_t Seq(const std::string& id) const {
    // Looked up afresh on each call. stoll throws if the query gives no number, so an unknown id
    // fails loudly instead of comparing the wrong snapshots.
    return std::stoll(w_.Sql("SELECT seq FROM snapshots WHERE snapshot_id='" + id + "';"));
  }
  std::int64_t LeftSeq() const { return Seq(leftId_); }
  std::int64_t RightSeq() const { return Seq(rightId_); }
  const test::SnapshotWorkspace& Workspace() const { return w_; }

  // The loader has to be told how to treat case, and the caller must keep that in step with the
  // comparison in options. Fast takes no such argument; it goes by the case_sensitive value stored
  // with the snapshots.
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
  // Four files, the folders src, src/lib and docs, and kovraignore.json make eight entries, the
  // starting point for the counts below.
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
         // Folders are entries in their own right, so two empty ones appear as additions even
         // though no file was added.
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
    // Agreement alone would pass if both engines made the same mistake; the fixed answer rules
    // that out.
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
  // Compared exactly, dir and dir/a.txt are gone, and their renamed forms count as additions.
  EXPECT_EQ(snapshots.Fast(exact).leftOnly, 2);

  // Snapshots that ignore case (as saved on such a file system): the rename is no change.
  snapshots.Workspace().Sql("UPDATE snapshots SET case_sensitive=0;");
  const DiffOptions folded = DiffOptions{}.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase);
  const Outcome fast = snapshots.Fast(folded);
  EXPECT_EQ(fast, snapshots.General(folded, false));
  // The four pairs are the folder, a.txt, z and kovraignore.json. Dir/c is reported in the
  // spelling of the right side.
  EXPECT_EQ(fast, (Outcome{1, 0, 0, 4, {"Dir/c"}, {}, {}}));
}

TEST(DiffEnginesAgreementTest, FastComparerRefusesWhatItCannotAnswer) {
  const TwoSnapshots snapshots([](const fs::path& w) { WriteFile(w / "a", "1"); },
                               [](const fs::path& w) { WriteFile(w / "a", "2"); });
  const DiffOptions exact = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
  // Passes only if the fast comparer throws this exact message. Each options value below departs
  // from an accepted one in a single setting, so the message shows which setting was refused.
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
  // Zero is a valid limit, unlike -1: the change is still counted and only its path is left out of
  // the list.
  zero.ListLimit = 0;
  const Outcome limited = snapshots.Fast(zero);
  EXPECT_EQ(limited.changed, 1);
  EXPECT_TRUE(limited.changedPaths.empty());

  // Kept for last because it alters the stored snapshot, after which the fast comparer refuses
  // this pair whatever the options.
  snapshots.Workspace().Sql("UPDATE snapshots SET status=0 WHERE seq=" +
                            std::to_string(snapshots.LeftSeq()) + ";");
  refuse(exact, "Left snapshot is not finalized (status=0).");
}

// A tree of shared subtrees: folders "a" and "b" at every level down to `depth`, each level the
// same tree, with one file in every deepest folder. Few distinct trees, many paths.
void WriteSharedSubtrees(const fs::path& folder, int depth) {
  // At depth 1 this gives folder/a/f and folder/b/f. Since all leaves hold the same text, a and b
  // are equal at each level, and depth 8 yields 256 files from only nine distinct folders.
  if (depth == 0) {
    WriteFile(folder / "f", "leaf");
    return;
  }
  for (const char* name : {"a", "b"}) WriteSharedSubtrees(folder / name, depth - 1);
}

// The process figures a comparison reads its room from, in files of a test folder: a machine
// with 64 GiB to spare, and whatever limit the case adds.
KovraOsMemory::ProcessSources FakeProcess(const fs::path& folder, const std::string& limits,
                                         const std::string& cgroup, const std::string& groupMax) {
  // The usage is fixed and a case varies only the limits: 1 GiB of address space (1048576 kB), 512
  // MiB of data (524288 kB) and 1 GiB charged to the control group. The 64 GiB of free memory are
  // far above the room any limited case leaves.
  KovraOsMemory::ProcessSources sources;
  WriteFile(folder / "meminfo", "MemAvailable:   67108864 kB\n");
  WriteFile(folder / "limits", limits);
  WriteFile(folder / "status", "VmSize:  1048576 kB\nVmData:  524288 kB\n");
  WriteFile(folder / "cgroup", cgroup);
  fs::create_directories(folder / "groups/run");
  // Written in every case but relevant only when the cgroup line names /run. For "0::/" the root
  // of the fake hierarchy applies, and that holds no limit file.
  WriteFile(folder / "groups/run/memory.max", groupMax);
  WriteFile(folder / "groups/run/memory.current", "1073741824\n");
  sources.Meminfo = (folder / "meminfo").string();
  sources.SelfLimits = (folder / "limits").string();
  sources.SelfStatus = (folder / "status").string();
  sources.SelfCgroup = (folder / "cgroup").string();
  sources.CgroupRoot = (folder / "groups").string();
  return sources;
}

TEST(DiffEnginesAgreementTest, AProcessLimitMovesALargeRightSideIntoItsSpillDatabase) {
  constexpr int kDepth = 8;
  const TwoSnapshots snapshots([](const fs::path& w) { WriteFile(w / "lone.txt", "lone"); },
                               [](const fs::path& w) {
                                 fs::remove(w / "lone.txt");
                                 WriteSharedSubtrees(w / "tree", kDepth);
                               });
  const std::string address = "Max address space         ";
  const std::string data = "Max data size             ";
  struct Case {
    const char* name;
    std::string limits, cgroup, groupMax;
    bool spills;
  };
  // What remains is the limit minus the usage above: 1090519040 - 1073741824 leaves 16 MiB of
  // address space, 536870912 - 536870912 leaves no data size, and 1140850688 - 1073741824 leaves
  // 64 MiB in the control group. In the first case both kinds of limit are present but unlimited.
  const Case cases[] = {
      {"no limit", address + "unlimited unlimited bytes\n", "0::/run\n", "max\n", false},
      {"address space nearly used", address + "1090519040 unlimited bytes\n", "0::/\n", "max\n", true},
      {"data size used up", data + "536870912 unlimited bytes\n", "0::/\n", "max\n", true},
      {"control group nearly full", "", "0::/run\n", "1140850688\n", true},
  };
  DiffOptions options = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
  options.ListLimit = -1;
  // Small against the right side, which has 768 entries: 767 in the tree and kovraignore.json. The
  // left side has just two.
  options.SpoolCheckEvery = 64;
  std::optional<Outcome> first;
  for (const Case& c : cases) {
    // A new folder for each case, so a spill file from an earlier case can't be mistaken for one
    // of this case.
    test::TempDir temp;
    options.TempDirectory = (temp / "tmp").string();
    const auto sources = FakeProcess(temp.Path(), c.limits, c.cgroup, c.groupMax);
    bool spillSeen = false;
    test::RecordingSink<DiffProgress> sink;
    sink.onReport = [&](const DiffProgress& progress) {
      // The spill file is looked for while the comparison runs, because it need not outlast it.
      // The folder itself may not exist when nothing spills, and iterating over a missing one
      // would throw.
      if (progress.Phase != DiffProgressPhase::Comparing || !fs::exists(temp / "tmp")) return;
      for (const auto& entry : fs::directory_iterator(temp / "tmp")) {
        spillSeen |= entry.path().filename().string().rfind("kovra-diff-right-", 0) == 0;
      }
    };
    DiffResult result =
        DiffService([&sources] { return KovraOsMemory::TryGetAvailableMemoryBytesForProcess(sources); })
            .Diff(DiffSnapshotLoader::LoadAsDiffFiles(snapshots.Db(), snapshots.LeftSeq(), true, options, {}),
                  DiffSnapshotLoader::LoadAsDiffFiles(snapshots.Db(), snapshots.RightSeq(), true, options, {}),
                  options, &sink, {});
    EXPECT_EQ(spillSeen, c.spills) << c.name;
    const Outcome outcome = Sorted(result);
    // Every file and folder of the tree, and the tree folder itself, is new on the right.
    EXPECT_EQ(outcome.rightOnly, (1 << (kDepth + 1)) - 1 + (1 << kDepth)) << c.name;
    // With a list limit of -1 nothing is cut, so the list must be as long as the count, whether or
    // not the entries went through the spill database.
    EXPECT_EQ(outcome.rightOnlyPaths.size(), static_cast<std::size_t>(outcome.rightOnly)) << c.name;
    EXPECT_EQ(outcome.leftOnlyPaths, std::vector<std::string>{"lone.txt"}) << c.name;
    // The unlimited case comes first and becomes the reference; spilling may change where the
    // entries are kept but not the answer.
    if (!first) first = outcome;
    EXPECT_EQ(outcome, *first) << c.name;
  }
}

}  // namespace
}  // namespace kovra
