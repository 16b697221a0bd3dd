/*
 * Runs whole comparisons of two record streams and checks the counts, the path lists, the progress
 * reports and the temporary files they leave. The larger tests compute the expected outcome with a
 * plain map and compare it with the service's result over several thread counts, path rules,
 * prefixes and loading orders. Available memory is passed in as a function, so a test can force
 * the right-hand index to stay in memory, start on disk or move there midway. Streams are consumed
 * by a comparison, so tests that compare repeatedly build new ones each time.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <stdexcept>

#include "core/common/KovraErrors.h"
#include "core/diff/DiffService.h"
#include "core/diff/DiffSpoolPolicy.h"
#include "diff/DiffTestStreams.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::DirRecord;
using test::FileRecord;
using test::LinkRecord;
using test::Paths;
using test::StreamOf;

using RecordingSink = test::RecordingSink<DiffProgress>;

// Summarize fills this by position, and the four counts share one type, so reordering the members
// would swap counts without a compile error.
struct Outcome {
  int rightOnly, leftOnly, changed, unchanged;
  std::vector<std::string> rightOnlyPaths, leftOnlyPaths, changedPaths;
};

// Copies the lists out of the result, so the outcome can still be compared after the result and
// any files behind its lists are gone.
Outcome Summarize(DiffResult& result) {
  return {result.RightOnly, result.LeftOnly, result.Changed, result.Unchanged,
          Paths(*result.RightOnlyPaths), Paths(*result.LeftOnlyPaths), Paths(*result.ChangedPaths)};
}

// Paths are compared as sequences, so the order in which they are listed is part of what must
// agree.
void ExpectSame(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.rightOnly, b.rightOnly);
  EXPECT_EQ(a.leftOnly, b.leftOnly);
  EXPECT_EQ(a.changed, b.changed);
  EXPECT_EQ(a.unchanged, b.unchanged);
  EXPECT_EQ(a.rightOnlyPaths, b.rightOnlyPaths);
  EXPECT_EQ(a.leftOnlyPaths, b.leftOnlyPaths);
  EXPECT_EQ(a.changedPaths, b.changedPaths);
}

DiffOptions Exact() { return DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal); }

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  // A directory_iterator throws on a folder that does not exist, while callers want a missing
  // folder to count as one without files.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

TEST(DiffServiceTest, TwoEmptySidesReportEveryPhaseAndNothingElse) {
  RecordingSink sink;
  // A fixed 8 GiB of available memory keeps the test independent of the machine it runs on.
  DiffResult result = DiffService([] { return std::int64_t{8} << 30; })
                          .Diff(StreamOf({}), StreamOf({}), Exact(), &sink, {});
  EXPECT_EQ(result.RightOnly + result.LeftOnly + result.Changed + result.Unchanged, 0);
  EXPECT_FALSE(result.Truncated);
  std::vector<DiffProgressPhase> phases;
  for (const auto& report : sink.values) phases.push_back(report.Phase);
  // The whole sequence is compared, so an extra or missing report fails the test. LoadingRight is
  // expected twice even though there is nothing to load.
  EXPECT_EQ(phases, (std::vector<DiffProgressPhase>{
                        DiffProgressPhase::LoadingRight, DiffProgressPhase::LoadingRight,
                        DiffProgressPhase::Comparing, DiffProgressPhase::Finalizing,
                        DiffProgressPhase::Done}));
}

TEST(DiffServiceTest, ClassifiesPairsByKindAndContent) {
  DiffFile blankLeft = FileRecord("blank-same", "", 7);
  DiffFile blankRight = FileRecord("blank-same", " ", 7);
  DiffFile blankNoSize = FileRecord("blank-nosize", "");
  // Without a size on one side, two blank hashes leave nothing to prove the contents equal, so
  // this pair has to count as changed. The pair blank-same has size 7 on both sides and counts as
  // unchanged.
  blankNoSize.Size.reset();
  const std::vector<DiffFile> left = {
      FileRecord("same.txt", "ABCDEF"),
      FileRecord("case.txt", "abcdef"),
      FileRecord("edited.txt", "111"),
      FileRecord("kind", "111"),
      DirRecord("dir"),
      LinkRecord("link-case", "file", "Target"),
      LinkRecord("link-same", "file", "t"),
      blankLeft,
      blankNoSize,
      FileRecord("left-only.txt", "1"),
  };
  const std::vector<DiffFile> right = {
      FileRecord("right-only.txt", "1"),
      FileRecord("same.txt", "ABCDEF"),
      FileRecord("case.txt", "  ABCDEF "),
      FileRecord("edited.txt", "222"),
      DirRecord("kind"),
      DirRecord("dir"),
      LinkRecord("link-case", "file", "target"),
      LinkRecord("link-same", "file", "t"),
      blankRight,
      FileRecord("blank-nosize", "", 3),
  };
  DiffResult result = DiffService().Diff(StreamOf(left), StreamOf(right), Exact(), nullptr, {});
  const Outcome outcome = Summarize(result);
  EXPECT_EQ(outcome.unchanged, 5);  // same, case, dir, link-same, blank-same
  // Changed paths come in left order, not right order. "kind" is a file on one side and a folder
  // on the other, and "link-case" differs only in the letter case of its target, which matters for
  // links.
  EXPECT_EQ(outcome.changedPaths,
            (std::vector<std::string>{"edited.txt", "kind", "link-case", "blank-nosize"}));
  EXPECT_EQ(outcome.leftOnlyPaths, std::vector<std::string>{"left-only.txt"});
  EXPECT_EQ(outcome.rightOnlyPaths, std::vector<std::string>{"right-only.txt"});
}

TEST(DiffServiceTest, SameContentComparesTrimmedHashesAndElseSizesOrLinks) {
  // Replaces the hash and size after construction, so that a case can leave either one absent
  // rather than empty or zero.
  const auto sized = [](std::optional<std::string> hash, std::optional<std::int64_t> size) {
    DiffFile file = FileRecord("f", "");
    file.ContentHash = std::move(hash);
    file.Size = size;
    return file;
  };
  const auto link = [](std::string hash, std::string kind, std::string target) {
    DiffFile file = LinkRecord("l", std::move(kind), std::move(target));
    file.ContentHash = std::move(hash);
    return file;
  };
  struct Case {
    const char* name;
    DiffFile left;
    DiffFile right;
    bool same;
  };
  // Two hashes that are both non-blank decide alone, after trimming: file hashes ignore letter
  // case, link hashes do not. If a hash is blank or missing, files fall back to their sizes, which
  // must both be present and equal, and links fall back to kind, ignoring case, and target, taken
  // exactly. Entries of different kinds differ whatever their hashes say.
  const std::vector<Case> cases = {
      {"equal hashes outweigh sizes", sized("AB12", 1), sized("AB12", 2), true},
      {"hashes differing in letter case", sized("ab12", 1), sized("AB12", 2), true},
      {"hashes with blanks around", sized(" AB12\t", 1), sized("AB12", 2), true},
      {"different hashes of one size", sized("AB12", 3), sized("AB13", 3), false},
      {"equal blank hashes, equal sizes", sized(" ", 3), sized(" ", 3), true},
      {"equal blank hashes, other sizes", sized(" ", 3), sized(" ", 4), false},
      {"empty hashes, no sizes", sized("", std::nullopt), sized("", std::nullopt), false},
      {"one hash missing, equal sizes", sized(std::nullopt, 3), sized("AB12", 3), true},
      {"one hash missing, other sizes", sized(std::nullopt, 3), sized("AB12", 4), false},
      {"a folder and a file of one hash", DirRecord("d"), sized("D", 1), false},
      {"equal folders", DirRecord("d"), DirRecord("d"), true},
      {"equal link hashes", link("L|file|T", "file", "T"), link("L|file|T", "file", "T"), true},
      {"link hashes differing in case", link("L|file|T", "file", "T"), link("L|file|t", "file", "t"),
       false},
      {"link hashes with blanks around", link(" L|file|T ", "file", "T"),
       link("L|file|T", "file", "T"), true},
      {"blank link hashes, kinds differing in case", link(" ", "FILE", "T"), link(" ", "file", "T"),
       true},
      {"blank link hashes, other targets", link(" ", "file", "T"), link(" ", "file", "U"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The right record is first turned into the entry form the index uses, so the conversion is
    // covered along with the rule.
    EXPECT_EQ(DiffService::IsSameContent(c.left, DiffRightEntry::FromDiffFile(c.right)), c.same);
  }
}

TEST(DiffServiceTest, RepeatedPathsCaseRulesAndPrefix) {
  // The right side names one path twice: one entry with the later values at the first place.
  DiffResult repeated = DiffService().Diff(
      StreamOf({FileRecord("a", "2"), FileRecord("a", "2")}),
      StreamOf({FileRecord("a", "1"), FileRecord("b", "1"), FileRecord("a", "2")}), Exact(),
      nullptr, {});
  // The right side keeps one entry for "a" with hash 2, so the first left "a" is unchanged. That
  // entry is then used up, and the second left "a" counts as left-only although its hash is equal
  // too.
  EXPECT_EQ(repeated.Unchanged, 1);
  EXPECT_EQ(Paths(*repeated.LeftOnlyPaths), std::vector<std::string>{"a"});
  EXPECT_EQ(Paths(*repeated.RightOnlyPaths), std::vector<std::string>{"b"});

  const auto ignoreCase = DiffOptions{}.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase);
  DiffResult folded = DiffService().Diff(
      StreamOf({FileRecord("docs/a.txt", "1")}),
      StreamOf({FileRecord("Docs/A.txt", "1"), FileRecord("New/X", "1"), FileRecord("new/x", "2")}),
      ignoreCase, nullptr, {});
  EXPECT_EQ(folded.Unchanged, 1);
  // New/X and new/x fold to one entry, which is listed under the spelling met first.
  EXPECT_EQ(Paths(*folded.RightOnlyPaths), std::vector<std::string>{"New/X"});

  DiffResult exact = DiffService().Diff(StreamOf({FileRecord("docs/a.txt", "1")}),
                                        StreamOf({FileRecord("Docs/A.txt", "1")}), Exact(),
                                        nullptr, {});
  EXPECT_EQ(exact.LeftOnly, 1);
  EXPECT_EQ(exact.RightOnly, 1);

  // Blanks at either end and "\\" are parts of names: nothing here matches, and every path is
  // listed as the side gave it.
  DiffResult names = DiffService().Diff(
      StreamOf({FileRecord(" a.txt", "1"), FileRecord("a.txt ", "1"), FileRecord("b\\c.txt", "1")}),
      StreamOf({FileRecord("a.txt", "1"), FileRecord("b/c.txt", "1")}), Exact(), nullptr, {});
  EXPECT_EQ(names.Unchanged, 0);
  EXPECT_EQ(Paths(*names.LeftOnlyPaths),
            (std::vector<std::string>{" a.txt", "a.txt ", "b\\c.txt"}));
  EXPECT_EQ(Paths(*names.RightOnlyPaths), (std::vector<std::string>{"a.txt", "b/c.txt"}));

  RecordingSink sink;
  DiffOptions prefixed = Exact();
  // The prefix is normalised to src/, which leaves out srcx and other but keeps the folder src.
  // The hashes of src/a differ, hence one changed path.
  prefixed.PathPrefix = "./src/";
  DiffResult filtered = DiffService().Diff(
      StreamOf({FileRecord("src/a", "1"), FileRecord("srcx", "1")}),
      StreamOf({DirRecord("src"), FileRecord("src/a", "2"), FileRecord("other", "1")}), prefixed,
      &sink, {});
  EXPECT_EQ(filtered.Changed, 1);
  EXPECT_EQ(filtered.RightOnly, 1);  // the folder src itself
  EXPECT_EQ(filtered.LeftOnly, 0);
  // Records outside the prefix are not counted as loaded: src and src/a are, other is not.
  EXPECT_EQ(sink.values.back().LoadedRight, 2);
}

// The comparison's rules on a plain map, for sides far longer than one run of records: the
// right side's last values at its first place, each right path matched once, in left order; with
// a prefix, only the paths below it (or the prefix itself) count.
Outcome PlainComparison(const std::vector<DiffFile>& left, const std::vector<DiffFile>& right,
                        bool ignoreCase, const std::string& prefix) {
  // Folds ASCII letters only, which is enough for the paths the tests generate. The lambda takes
  // an unsigned char because toupper is undefined for negative values.
  const auto keyOf = [&](std::string path) {
    if (ignoreCase) {
      std::transform(path.begin(), path.end(), path.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    return path;
  };
  const auto counts = [&](const DiffFile& file) {
    const std::string key = keyOf(file.Path);
    // The slash added to the prefix keeps neighbours out: with d3, the path d3/f3 counts, while
    // one starting with d30/ would not.
    return prefix.empty() || key == keyOf(prefix) || key.starts_with(keyOf(prefix + "/"));
  };
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::string, std::string>> byKey;  // first path, last hash
  for (const DiffFile& file : right) {
    if (!counts(file)) continue;
    // try_emplace leaves an existing entry as it is, so the first spelling of the path survives
    // and only the hash is replaced below. The hash is dereferenced unchecked, so every record
    // given to this function must have one.
    const auto [at, added] = byKey.try_emplace(keyOf(file.Path), file.Path, *file.ContentHash);
    if (added) {
      // Only a new key is added, so a repeated path keeps the place of its first mention.
      order.push_back(at->first);
    } else {
      at->second.second = *file.ContentHash;
    }
  }
  // The braces set the four counts to zero; without them they would start out indeterminate.
  Outcome expected{};
  std::set<std::string> taken;
  for (const DiffFile& file : left) {
    if (!counts(file)) continue;
    const std::string key = keyOf(file.Path);
    const auto found = byKey.find(key);
    // The order of the two tests matters: a key enters taken only when the right side has it. A
    // second left record with the same key fails the insert and is counted as left-only.
    if (found == byKey.end() || !taken.insert(key).second) {
      ++expected.leftOnly;
      expected.leftOnlyPaths.push_back(file.Path);
    } else if (found->second.second == *file.ContentHash) {
      ++expected.unchanged;
    } else {
      ++expected.changed;
      expected.changedPaths.push_back(file.Path);
    }
  }
  for (const std::string& key : order) {
    // What no left record took is right-only, reported in order of first mention under its first
    // spelling.
    if (taken.count(key) != 0) continue;
    ++expected.rightOnly;
    expected.rightOnlyPaths.push_back(byKey[key].first);
  }
  return expected;
}

TEST(DiffServiceTest, LongSidesMatchAsAPlainMapWould) {
  std::vector<DiffFile> right;
  std::vector<DiffFile> left;
  for (int i = 0; i < 3000; ++i) {
    const std::string path = fmt::format("d{}/f{}", i % 7, i);
    right.push_back(FileRecord(path, fmt::format("H{}", i)));
    // Every fifth left hash starts with X instead of H, so those paths are changed and the others
    // unchanged, apart from the repeats added below.
    left.push_back(FileRecord(path, fmt::format("{}{}", i % 5 == 0 ? "X" : "H", i)));
  }
  // For i = 100 the path d2/f100 comes again and its hash becomes H100b. For i = 200 it is
  // D4/f200, which is a path of its own when matching exactly but replaces the hash of d4/f200
  // when ignoring case.
  for (int i = 0; i < 3000; i += 100) {
    // The same path again, or one that differs only in letter case, with other values.
    right.push_back(FileRecord(fmt::format("{}{}/f{}", i % 200 == 0 ? "D" : "d", i % 7, i),
                               fmt::format("H{}b", i)));
  }
  for (int i = 0; i < 300; ++i) right.push_back(FileRecord(fmt::format("r/{}", i), "R"));
  for (int i = 0; i < 400; ++i) left.push_back(FileRecord(fmt::format("l/{}", i), "L"));
  // Paths the left side names twice, the second time long after the first.
  for (int i = 0; i < 3000; i += 300) left.push_back(left[static_cast<std::size_t>(i)]);

  // On the caller's thread, and on workers more than once over, since the left side is looked
  // up several runs at a time.
  for (const auto comparison :
       {DiffPathComparison::Ordinal, DiffPathComparison::OrdinalIgnoreCase}) {
    for (const int lookupThreads : {1, 3}) {
      for (const std::string prefix : {"", "d3"}) {
        const bool ignoreCase = comparison == DiffPathComparison::OrdinalIgnoreCase;
        SCOPED_TRACE(testing::Message() << (ignoreCase ? "ignoring case, " : "exact, ")
                                        << lookupThreads << " threads, prefix " << prefix);
        DiffOptions options = DiffOptions{}.WithPathComparison(comparison);
        // The plain map lists every path, so the default limit of 200 would cut the service's
        // lists short and make the two disagree.
        options.ListLimit = -1;
        options.LookupThreads = lookupThreads;
        // An empty string stands for no prefix in these loops, so the option is then left unset.
        if (!prefix.empty()) options.PathPrefix = prefix;
        DiffResult result =
            DiffService().Diff(StreamOf(left), StreamOf(right), options, nullptr, {});
        // The expected outcome does not depend on the number of threads, so one and three threads
        // must give the same lists in the same order.
        ExpectSame(Summarize(result), PlainComparison(left, right, ignoreCase, prefix));
      }
    }
  }
}

// The left side as a stream that opens `read` once its last record was taken.
Generator<DiffFile> StreamThenOpen(std::vector<DiffFile> files, std::latch& read) {
  // The vector is a by-value parameter and so lives in the coroutine frame until the stream is
  // destroyed. The latch is held by reference and must outlive the stream.
  for (const auto& file : files) {
    DiffFile copy = file;
    co_yield std::move(copy);
  }
  // Reached only when the consumer asks for another record after the last one. A consumer that
  // stopped sooner would leave the latch shut and the other stream waiting.
  read.count_down();
}

// The right side as a stream that waits until `read` opens before its first record.
Generator<DiffFile> StreamAfter(std::vector<DiffFile> files, std::latch& read) {
  // Blocks the thread that asks for the first record, so the comparison can finish only if the
  // other side can be read to its end in the meantime.
  read.wait();
  for (const auto& file : files) {
    DiffFile copy = file;
    co_yield std::move(copy);
  }
}

TEST(DiffServiceTest, RightRecordsMatchedWhileTheyLoadFindWhatTheCompleteIndexFinds) {
  std::vector<DiffFile> left;
  std::vector<DiffFile> right;
  for (int i = 0; i < 2000; ++i) {
    const std::string path = "d" + std::to_string(i % 5) + "/f" + std::to_string(i);
    // Multiples of 9 get a different hash on the left, and multiples of 11 are at first absent
    // from the right.
    left.push_back(FileRecord(path, (i % 9 == 0 ? "X" : "H") + std::to_string(i)));
    if (i % 11 != 0) right.push_back(FileRecord(path, "H" + std::to_string(i)));
  }
  // A right path met again after the left side was read (changed back, or to other values, or
  // in other letter case), paths the left side names twice, and paths of one side only.
  for (int i = 0; i < 2000; i += 90) {
    // For i = 90 the hash of d0/f90 goes from H90 to Y90, and for i = 270 the same values come
    // again. For i = 990, a multiple of 11, the path appears on the right here for the first time.
    // For i = 0 the spelling D0/f0 matches the left path only when case is ignored.
    right.push_back(FileRecord((i % 180 == 0 ? "D" : "d") + std::to_string(i % 5) + "/f" +
                                   std::to_string(i),
                               (i % 270 == 0 ? "H" : "Y") + std::to_string(i)));
  }
  // Appending an element of the vector to itself is allowed even if push_back has to reallocate.
  // The second mention of such a path must end up left-only if the first one was matched.
  for (int i = 0; i < 2000; i += 250) left.push_back(left[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 200; ++i) right.push_back(FileRecord("r/" + std::to_string(i), "R"));
  for (int i = 0; i < 200; ++i) left.push_back(FileRecord("l/" + std::to_string(i), "L"));

  for (const auto comparison :
       {DiffPathComparison::Ordinal, DiffPathComparison::OrdinalIgnoreCase}) {
    for (const std::string prefix : {"", "d2"}) {
      const bool ignoreCase = comparison == DiffPathComparison::OrdinalIgnoreCase;
      SCOPED_TRACE(testing::Message() << (ignoreCase ? "ignoring case, " : "exact, ") << "prefix "
                                      << prefix);
      DiffOptions options = DiffOptions{}.WithPathComparison(comparison);
      options.ListLimit = -1;
      options.LookupThreads = 2;
      if (!prefix.empty()) options.PathPrefix = prefix;
      // A latch cannot be closed again, so each comparison needs its own.
      std::latch leftRead(1);
      // The left stream has been read to its end before the right one yields anything, so right
      // records arrive while the left ones are already waiting for a match.
      DiffResult result = DiffService().Diff(StreamThenOpen(left, leftRead),
                                              StreamAfter(right, leftRead), options, nullptr, {});
      ExpectSame(Summarize(result), PlainComparison(left, right, ignoreCase, prefix));
    }
  }
}

TEST(DiffServiceTest, RepeatsNextToEachOtherAndAroundRunEdgesMatchAsAPlainMapWould) {
  // Right records are taken in runs of a few dozen: a path named again right after itself, or
  // across the edge of a run, with other values, or back to the first ones, or in other letter
  // case; short paths kept inside their string and long ones on the heap.
  std::vector<DiffFile> left;
  std::vector<DiffFile> right;
  for (int i = 0; i < 300; ++i) {
    const std::string path =
        i % 2 == 0 ? fmt::format("s/{}", i) : fmt::format("s/a/long/folder/name/file-{}", i);
    left.push_back(FileRecord(path, fmt::format("H{}", i)));
    // For i = 35 the left side has H35 and then Y35, and the right side ends on Y35. The first
    // left record takes the match and is changed; the second is left-only although its hash is the
    // one that fits.
    if (i % 7 == 0) left.push_back(FileRecord(path, fmt::format("Y{}", i)));
    right.push_back(FileRecord(path, fmt::format("H{}", i)));
    if (i % 5 == 0 || i % 64 == 63) right.push_back(FileRecord(path, fmt::format("Y{}", i)));
    // Multiples of 10 are multiples of 5 too, so the right hash goes from H to Y and back to H.
    // The last value counts, which makes such a path unchanged unless the next step overrides it.
    if (i % 10 == 0) right.push_back(FileRecord(path, fmt::format("H{}", i)));
    // Multiples of 6 are even, so this touches only the short paths. For i = 30 the right side
    // ends on H30 when matching exactly, with S/30 as an extra right-only path; ignoring case, Z30
    // is the last value and the path is changed.
    if (i % 6 == 0) {
      std::string other = path;
      other[0] = 'S';
      right.push_back(FileRecord(other, fmt::format("Z{}", i)));
    }
  }
  for (const bool leftFirst : {true, false}) {
    for (const auto comparison :
         {DiffPathComparison::Ordinal, DiffPathComparison::OrdinalIgnoreCase}) {
      // The prefix s/a keeps the long paths and drops the short ones, and with them the spellings
      // that start with S.
      for (const std::string prefix : {"", "s/a"}) {
        const bool ignoreCase = comparison == DiffPathComparison::OrdinalIgnoreCase;
        SCOPED_TRACE(testing::Message() << (leftFirst ? "left read first, " : "right read first, ")
                                        << (ignoreCase ? "ignoring case, " : "exact, ")
                                        << "prefix " << prefix);
        DiffOptions options = DiffOptions{}.WithPathComparison(comparison);
        options.ListLimit = -1;
        if (!prefix.empty()) options.PathPrefix = prefix;
        std::latch firstRead(1);
        // Whichever side is named first is read to its end before the other gives its first
        // record, so both loading orders must lead to the same outcome.
        DiffResult result =
            leftFirst ? DiffService().Diff(StreamThenOpen(left, firstRead),
                                           StreamAfter(right, firstRead), options, nullptr, {})
                      : DiffService().Diff(StreamAfter(left, firstRead),
                                           StreamThenOpen(right, firstRead), options, nullptr, {});
        ExpectSame(Summarize(result), PlainComparison(left, right, ignoreCase, prefix));
      }
    }
  }
}

TEST(DiffServiceTest, CancelingWhileTheLeftSideIsLookedUpEndsTheComparison) {
  std::vector<DiffFile> files;
  for (int i = 0; i < 20000; ++i) files.push_back(FileRecord(fmt::format("f{}", i), "1"));
  for (const int lookupThreads : {1, 4}) {
    SCOPED_TRACE(lookupThreads);
    DiffOptions options = Exact();
    options.LookupThreads = lookupThreads;
    std::stop_source cancel;
    RecordingSink sink;
    sink.onReport = [&](const DiffProgress& value) {
      // A Comparing report may come before any left record was looked up. Waiting for a count
      // above zero puts the request in the middle of the lookup.
      if (value.Phase == DiffProgressPhase::Comparing && value.ComparedLeft > 0) {
        cancel.request_stop();
      }
    };
    EXPECT_THROW(DiffService().Diff(StreamOf(files), StreamOf(files), options, &sink,
                                    cancel.get_token()),
                 OperationCanceledError);
    // The last report must fall short of all 20000 records, which shows that the lookup stopped
    // partway and did not merely throw at the end.
    EXPECT_LT(sink.values.back().ComparedLeft, 20000);
  }
}

TEST(DiffServiceTest, DetailCountsMtimeChangesAmongUnchangedFiles) {
  // A lambda rather than a stream, because the test compares twice and each comparison uses up its
  // streams.
  const auto left = [] {
    return StreamOf({FileRecord("a", "1", 1, 100), FileRecord("b", "1", 1, 100),
                     FileRecord("c", "1", 1)});
  };
  const auto right = [] {
    return StreamOf({FileRecord("a", "1", 1, 200), FileRecord("b", "1", 1, 100),
                     FileRecord("c", "1", 1, 300)});
  };
  DiffOptions detail = Exact();
  detail.Detail = true;
  DiffResult withDetail = DiffService().Diff(left(), right(), detail, nullptr, {});
  EXPECT_EQ(withDetail.Unchanged, 3);
  // Only "a" counts, with times 100 and 200. The times of "b" are equal, and "c" has no time on
  // the left, so there is nothing to compare.
  EXPECT_EQ(withDetail.MtimeChanged, 1);
  EXPECT_EQ(Paths(*withDetail.MtimeChangedPaths), std::vector<std::string>{"a"});

  DiffResult without = DiffService().Diff(left(), right(), Exact(), nullptr, {});
  EXPECT_EQ(without.MtimeChanged, 0);
  // Without Detail the list is still there to be asked, but it is empty.
  EXPECT_EQ(without.MtimeChangedPaths->Count(), 0u);
}

TEST(DiffServiceTest, OneLimitCoversAllListsAndCountsStayComplete) {
  const auto left = [] {
    std::vector<DiffFile> files;
    for (int i = 0; i < 5; ++i) files.push_back(FileRecord(fmt::format("l{}", i), "1"));
    return StreamOf(files);
  };
  const auto right = [] { return StreamOf({FileRecord("r0", "1"), FileRecord("r1", "1")}); };
  // Left-only paths draw on the shared limit first: with 3, three of the five are listed and
  // nothing is left for the right side. With 7 the 5 + 2 paths just fit, so nothing is truncated.
  // A limit of 0 truncates, whereas switching the lists off does not count as truncation.
  const std::vector<std::tuple<std::int32_t, bool, std::size_t, std::size_t, bool>> cases = {
      // limit, lists, listed left-only, listed right-only, truncated
      {3, true, 3, 0, true}, {7, true, 5, 2, false}, {0, true, 0, 0, true},
      {-1, true, 5, 2, false}, {0, false, 0, 0, false},
  };
  for (const auto& [limit, lists, leftListed, rightListed, truncated] : cases) {
    SCOPED_TRACE(std::to_string(limit) + (lists ? " lists" : " no lists"));
    DiffOptions options = Exact();
    options.ListLimit = limit;
    options.IncludeLists = lists;
    DiffResult result = DiffService().Diff(left(), right(), options, nullptr, {});
    // The limit restricts the lists only; both totals stay the same in every case.
    EXPECT_EQ(result.LeftOnly, 5);
    EXPECT_EQ(result.RightOnly, 2);
    EXPECT_EQ(result.LeftOnlyPaths->Count(), leftListed);
    EXPECT_EQ(result.RightOnlyPaths->Count(), rightListed);
    EXPECT_EQ(result.Truncated, truncated);
  }
}

// The same comparison with the right index in memory, spilled from the start, and spilled in
// the middle of loading, exactly and ignoring case (collation and folded-key layouts).
TEST(DiffServiceTest, SpilledAndInMemoryRunsAgree) {
  const auto left = [] {
    std::vector<DiffFile> files;
    for (int i = 0; i < 40; i += 2) files.push_back(FileRecord(fmt::format("F{}", i), "1"));
    files.push_back(FileRecord("f1", "2"));
    files.push_back(DirRecord("only-left"));
    return StreamOf(files);
  };
  const auto right = [] {
    std::vector<DiffFile> files;
    for (int i = 0; i < 30; ++i) files.push_back(FileRecord(fmt::format("f{}", i), "1"));
    files.push_back(FileRecord("f3", "9"));
    files.push_back(DirRecord("Z-only-right"));
    return StreamOf(files);
  };
  for (const auto comparison :
       {DiffPathComparison::Ordinal, DiffPathComparison::OrdinalIgnoreCase}) {
    SCOPED_TRACE(static_cast<int>(comparison));
    test::TempDir temp;
    DiffOptions options = DiffOptions{}.WithPathComparison(comparison);
    // The right side has only 32 records, so the default interval of 4096 would give no occasion
    // to spill during loading.
    options.SpoolCheckEvery = 8;
    options.TempDirectory = temp.Str();
    constexpr std::int64_t kPlenty = std::int64_t{64} << 30;

    DiffResult memory = DiffService([] { return kPlenty; }).Diff(left(), right(), options, nullptr, {});
    DiffResult atStart = DiffService([] { return std::int64_t{0}; }).Diff(left(), right(), options, nullptr, {});
    int calls = 0;
    std::vector<fs::path> spillFiles;
    RecordingSink sink;
    // Looks into the folder during the run, since the spill file is expected to be gone once the
    // comparison returns.
    sink.onReport = [&](const DiffProgress&) {
      for (const auto& file : FilesIn(temp.Path())) spillFiles.push_back(file);
    };
    DiffResult midway =
        DiffService([&calls] { return ++calls == 1 ? kPlenty : std::int64_t{1}; })
            .Diff(left(), right(), options, &sink, {});
    EXPECT_GE(calls, 2);
    ASSERT_FALSE(spillFiles.empty()) << "the index never left memory";
    struct stat info{};
    // stat returns -1 when the path cannot be found, so this asserts that the file seen during the
    // run no longer exists.
    ASSERT_EQ(::stat(spillFiles.front().c_str(), &info), -1) << "the spill file outlived the run";

    const Outcome expected = Summarize(memory);
    ExpectSame(Summarize(atStart), expected);
    ExpectSame(Summarize(midway), expected);
    const bool exact = comparison == DiffPathComparison::Ordinal;
    // Ignoring case, F0 to F28 in steps of two match 15 right paths. Matched exactly, the capital
    // F keeps all of them apart.
    EXPECT_EQ(expected.unchanged, exact ? 0 : 15);
    EXPECT_EQ(expected.changedPaths, std::vector<std::string>{"f1"});
    // Exactly, the 20 F paths and only-left make 21. Ignoring case, only F30 to F38 and only-left
    // remain, which makes 6.
    EXPECT_EQ(expected.leftOnly, exact ? 21 : 6);
    // The right side has 31 distinct paths, since f3 is repeated. One match, f1, leaves 30; with
    // the 15 folded matches as well, 15 are left.
    EXPECT_EQ(expected.rightOnly, exact ? 30 : 15);
    // The results are still alive here, but their lists are limited and so leave no files behind.
    EXPECT_TRUE(FilesIn(temp.Path()).empty());
  }
}

TEST(DiffServiceTest, UnlimitedListsLiveInPrivateFilesThatGoWithTheResult) {
  test::TempDir temp;
  DiffOptions options = Exact();
  options.ListLimit = -1;
  // The folder tmp has not been created by the test, so the comparison has to make it.
  options.TempDirectory = (temp / "tmp").string();
  {
    DiffResult result = DiffService().Diff(StreamOf({FileRecord("gone", "1")}),
                                           StreamOf({FileRecord("new", "1")}), options, nullptr, {});
    const auto files = FilesIn(temp / "tmp");
    // The changed list has its file even though no path changed.
    ASSERT_EQ(files.size(), 3u);  // right-only, left-only and changed lists
    for (const auto& file : files) {
      // Masking with perms::all drops bits such as the sticky bit, so exactly read and write for
      // the owner must remain.
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << file;
      EXPECT_EQ(file.filename().string().rfind("kovra-diff-list-", 0), 0u) << file;
    }
    EXPECT_EQ(Paths(*result.RightOnlyPaths), std::vector<std::string>{"new"});
    EXPECT_EQ(Paths(*result.LeftOnlyPaths), std::vector<std::string>{"gone"});
  }
  // The inner block has ended and the result with it, which is what removes the files.
  EXPECT_TRUE(FilesIn(temp / "tmp").empty());
}

Generator<DiffFile> FailingAfterOne() {
  DiffFile file = FileRecord("first", "1");
  co_yield std::move(file);
  // Thrown when the second record is asked for, so the failure arrives after the side has already
  // delivered something.
  throw IoError("The side could not be read.");
}

TEST(DiffServiceTest, CancellationAndFailuresLeaveNoTemporaryFile) {
  test::TempDir temp;
  DiffOptions options = Exact();
  options.ListLimit = -1;
  options.TempDirectory = temp.Str();
  // Every path is on one side only, so each phase has work to do.
  const auto many = [](const std::string& stem) {
    std::vector<DiffFile> files;
    for (int i = 0; i < 9000; ++i) files.push_back(FileRecord(stem + std::to_string(i), "1"));
    return StreamOf(files);
  };
  // With no memory available and unlimited lists, both the index and the lists go to disk, so each
  // round has files to clean up.
  for (const auto phase : {DiffProgressPhase::LoadingRight, DiffProgressPhase::Comparing,
                           DiffProgressPhase::Finalizing}) {
    SCOPED_TRACE(static_cast<int>(phase));
    std::stop_source cancel;
    RecordingSink sink;
    sink.onReport = [&](const DiffProgress& value) {
      // While loading, the request waits until at least one right record is in. The later phases
      // are cancelled at their first report.
      if (value.Phase == phase && (value.LoadedRight > 0 || phase != DiffProgressPhase::LoadingRight)) {
        cancel.request_stop();
      }
    };
    EXPECT_THROW(DiffService([] { return std::int64_t{0}; })
                     .Diff(many("l"), many("r"), options, &sink, cancel.get_token()),
                 OperationCanceledError);
    EXPECT_TRUE(FilesIn(temp.Path()).empty());
  }
  // The error of the left stream must reach the caller as an IoError, while the right side is a
  // long one.
  EXPECT_THROW(DiffService([] { return std::int64_t{0}; })
                   .Diff(FailingAfterOne(), many("r"), options, nullptr, {}),
               IoError);
  EXPECT_TRUE(FilesIn(temp.Path()).empty());
}

TEST(DiffServiceTest, SpoolPolicyFollowsTheAvailableMemory) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const DiffOptions defaults;
  const DiffSpoolPolicy eight = DiffSpoolPolicy::Compute(defaults, 8 * GiB);
  EXPECT_EQ(eight.Reserve, GiB + GiB / 2);
  // With 8 GiB available and 1.5 GiB reserved, 6.5 GiB are usable. Two thirds of that, about 4.33
  // GiB, come off the 8, which puts the threshold near 3.67 GiB.
  EXPECT_EQ(eight.SpillThreshold, 8 * GiB - (8 * GiB - 3 * GiB / 2) * 2 / 3);
  EXPECT_EQ(eight.CheckEvery, 4096);
  EXPECT_FALSE(eight.SpillAtStart);

  // 1 GiB is less than the reserve, so nothing is usable and the threshold equals all that is
  // available.
  EXPECT_EQ(DiffSpoolPolicy::Compute(defaults, GiB).SpillThreshold, GiB);
  EXPECT_TRUE(DiffSpoolPolicy::Compute(defaults, 0).SpillAtStart);

  DiffOptions off;
  off.EnableRightSpool = false;
  // Switched off, the policy neither checks nor spills at the start, even with no memory
  // available.
  EXPECT_EQ(DiffSpoolPolicy::Compute(off, 0).CheckEvery, 0);
  EXPECT_FALSE(DiffSpoolPolicy::Compute(off, 0).SpillAtStart);

  // A fraction above one, a zero numerator and a zero denominator each fall back to the default of
  // two thirds.
  for (const auto& [n, d] : std::vector<std::pair<int, int>>{{3, 2}, {0, 3}, {2, 0}}) {
    DiffOptions odd;
    odd.SpoolUseFractionNumerator = n;
    odd.SpoolUseFractionDenominator = d;
    EXPECT_EQ(DiffSpoolPolicy::Compute(odd, 8 * GiB), eight) << n << "/" << d;
  }
  DiffOptions zeroes;
  // Zero is not taken literally for these two options: the result equals the one with the defaults
  // of 4096 and 1 GiB.
  zeroes.SpoolCheckEvery = 0;
  zeroes.SpoolBedroomBytes = 0;
  EXPECT_EQ(DiffSpoolPolicy::Compute(zeroes, 8 * GiB), eight);
  DiffOptions negative;
  negative.SpoolTransitionReserveBytes = -5;
  // A negative transition reserve counts as zero instead of lowering the sum, so 1 GiB remains.
  EXPECT_EQ(DiffSpoolPolicy::Compute(negative, 8 * GiB).Reserve, GiB);
  DiffOptions huge;
  huge.SpoolBedroomBytes = kMax;
  huge.SpoolTransitionReserveBytes = kMax;
  // The sum of the two maxima would overflow a signed 64-bit integer, so it stops at the largest
  // value.
  EXPECT_EQ(DiffSpoolPolicy::Compute(huge, 8 * GiB).Reserve, kMax);
  EXPECT_EQ(DiffSpoolPolicy::SafeAdd(kMax, 1), kMax);
}

}  // namespace
}  // namespace kovra
