#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using test::ProcessResult;
using test::ReadFile;
using test::RunKovra;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kBegin = "<!-- kovra-autonote:begin -->";
const std::string kEnd = "<!-- kovra-autonote:end -->";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Two snapshots with known changes between them: three files added (one in a new folder), one
// changed, two deleted (one with its folder), one kept, one touched without a change of content.
class AutonoteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "keep.txt", "keep");
    WriteFile(w_ / "edit.txt", "before");
    WriteFile(w_ / "gone.txt", "gone");
    WriteFile(w_ / "old/gone2.txt", "gone too");
    older_ = w_.Save();
    WriteFile(w_ / "edit.txt", "after");
    fs::remove(w_ / "gone.txt");
    fs::remove_all(w_ / "old");
    WriteFile(w_ / "c.txt", "c");
    WriteFile(w_ / "new/a.txt", "a");
    WriteFile(w_ / "new/b.txt", "b");
    fs::last_write_time(w_ / "keep.txt",
                        fs::last_write_time(w_ / "keep.txt") + std::chrono::hours(1));
    newer_ = w_.Save();
  }

  fs::path NotePath(const std::string& id) const {
    return w_ / ".kovra/snapshots/main" / id / "note.md";
  }
  std::string Note(const std::string& id) const { return ReadFile(NotePath(id)); }
  ProcessResult Autonote(const std::string& format, const std::string& mode) {
    const auto r = w_.Kovra({"autonote", "--primary", "@0", "--secondary", older_, "--format",
                             format, "--" + mode});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
  // The first automatic note in `note`, markers included.
  static std::string FirstSection(const std::string& note) {
    const auto begin = note.find(kBegin);
    const auto end = note.find(kEnd, begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    return note.substr(begin, end + kEnd.size() - begin);
  }

  SnapshotWorkspace w_;
  std::string older_;
  std::string newer_;
};

TEST_F(AutonoteFixture, StandardWritesTheCountsAndDetailAlsoThePaths) {
  const auto standard =
      w_.Kovra({"autonote", "--primary", newer_.substr(0, 24), "--secondary", "@1", "--overwrite"});
  ASSERT_EQ(standard.exitCode, 0) << standard.err;
  EXPECT_EQ(standard.out, "Space       : main\n"
                          "Primary     : " + newer_ + "\n"
                          "Secondary   : " + older_ + "\n"
                          "Added       : 3\n"
                          "Changed     : 1\n"
                          "Deleted     : 2\n"
                          "Note        : " + NotePath(newer_).string() + "\n");
  const std::string note = Note(newer_);
  EXPECT_TRUE(std::regex_match(
      note, std::regex(kBom + kBegin +
                       "\n## AutoNote \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\n"
                       "Compared with: " + older_ + "\n\n"
                       "Added   : 3\nChanged : 1\nDeleted : 2\n" + kEnd + "\n")))
      << note;
  EXPECT_EQ(Note(older_), kBom);  // the secondary is only read

  Autonote("DETAIL", "overwrite");
  const std::string detail = Note(newer_);
  EXPECT_NE(detail.find("Added   : 3\nChanged : 1\nDeleted : 2\n"
                        "\n### Added (3)\n- c.txt\n- new/a.txt\n- new/b.txt\n"
                        "\n### Changed (1)\n- edit.txt\n"
                        "\n### Deleted (2)\n- gone.txt\n- old/gone2.txt\n" + kEnd + "\n"),
            std::string::npos)
      << detail;
}

TEST_F(AutonoteFixture, AppendAddsReplaceSwapsTheLastSectionAndOverwriteReplacesTheNote) {
  ASSERT_EQ(w_.Kovra({"note", "@0", "overwrite", "My own words."}).exitCode, 0);

  Autonote("standard", "append");
  Autonote("detail", "append");
  const std::string appended = Note(newer_);
  ASSERT_EQ(appended.rfind(kBom + "My own words.\n\n" + kBegin, 0), 0u) << appended;
  EXPECT_EQ(Occurrences(appended, kBegin), 2u);
  EXPECT_EQ(Occurrences(appended, "### Added"), 1u);
  const std::string firstSection = FirstSection(appended);

  // The detail section was the last one: a standard one takes its place, the rest stays.
  Autonote("standard", "replace");
  const std::string replaced = Note(newer_);
  EXPECT_EQ(replaced.rfind(kBom + "My own words.\n\n" + firstSection + "\n\n" + kBegin, 0), 0u)
      << replaced;
  EXPECT_EQ(Occurrences(replaced, kBegin), 2u);
  EXPECT_EQ(Occurrences(replaced, "### Added"), 0u);

  // Without any section, replace appends.
  ASSERT_EQ(w_.Kovra({"note", "@1", "overwrite", "Older words."}).exitCode, 0);
  ASSERT_EQ(
      w_.Kovra({"autonote", "--primary", "@1", "--secondary", "@0", "--replace"}).exitCode, 0);
  const std::string older = Note(older_);
  EXPECT_EQ(older.rfind(kBom + "Older words.\n\n" + kBegin, 0), 0u) << older;
  EXPECT_NE(older.find("Added   : 2\nChanged : 1\nDeleted : 3\n"), std::string::npos) << older;

  Autonote("standard", "overwrite");
  const std::string overwritten = Note(newer_);
  EXPECT_EQ(overwritten.find("My own words."), std::string::npos);
  EXPECT_EQ(Occurrences(overwritten, kBegin), 1u);
  EXPECT_EQ(overwritten, kBom + FirstSection(overwritten) + "\n");
}

TEST_F(AutonoteFixture, ANoteWithCrLfBreaksKeepsThemThroughAppendAndReplace) {
  WriteFile(w_ / "c.txt", "changed again");
  const std::string third = w_.Save({"save", "-m", "first\nsecond"});
  for (const char* mode : {"--append", "--replace", "--replace"}) {
    ASSERT_EQ(w_.Kovra({"autonote", "--primary", "@0", "--secondary", "@1", mode}).exitCode, 0);
  }
  const std::string note = Note(third);
  EXPECT_EQ(note.rfind(kBom + "first\r\nsecond\r\n\r\n" + kBegin + "\r\n", 0), 0u) << note;
  EXPECT_EQ(Occurrences(note, kBegin), 1u);
  EXPECT_NE(note.find("Added   : 0\r\nChanged : 1\r\nDeleted : 0\r\n" + kEnd + "\r\n"),
            std::string::npos)
      << note;
  EXPECT_EQ(Occurrences(note, "\n"), Occurrences(note, "\r\n"));
}

TEST_F(AutonoteFixture, DetailListsAtMostTwoHundredPathsOfAKind) {
  for (int i = 0; i < 203; ++i) WriteFile(w_ / "many" / fmt::format("f{}", 1000 + i), "x");
  const std::string third = w_.Save();
  ASSERT_EQ(w_.Kovra({"autonote", "--primary", "@0", "--secondary", "@1", "--format", "detail",
                      "--overwrite"})
                   .exitCode,
            0);
  const std::string note = Note(third);
  EXPECT_NE(note.find("Added   : 203\nChanged : 0\nDeleted : 0\n\n### Added (203)\n"),
            std::string::npos);
  EXPECT_EQ(Occurrences(note, "\n- many/f"), 200u);
  EXPECT_NE(note.find("\n... 3 more\n" + kEnd + "\n"), std::string::npos) << note;
}

// A file name holding a line break and the end marker is one escaped line of the note: the section
// stays one block, and replacing it twice leaves exactly one section and none of the name's lines.
TEST_F(AutonoteFixture, ANameWithALineBreakAndTheEndMarkerStaysInsideItsSection) {
  WriteFile(w_ / ("evil\n" + kEnd + "\nafter.txt"), "x");
  const std::string third = w_.Save();
  for (const char* mode : {"--append", "--replace", "--replace"}) {
    const auto r = w_.Kovra(
        {"autonote", "--primary", "@0", "--secondary", "@1", "--format", "detail", mode});
    ASSERT_EQ(r.exitCode, 0) << mode << "\n" << r.err;
  }
  const std::string note = Note(third);
  std::vector<std::string> markerLines;
  std::istringstream lines(note);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("kovra-autonote") != std::string::npos && line.rfind("- ", 0) != 0) {
      markerLines.push_back(line);
    }
  }
  EXPECT_EQ(markerLines, (std::vector<std::string>{kBom + kBegin, kEnd})) << note;
  EXPECT_NE(note.find("\n### Added (1)\n- evil\\n\\x3C!-- kovra-autonote:end -->\\nafter.txt\n" +
                      kEnd + "\n"),
            std::string::npos)
      << note;
  EXPECT_EQ(Occurrences(note, "after.txt"), 1u) << note;
}

TEST_F(AutonoteFixture, BadArgumentsAndSelectorsWriteNothing) {
  const std::string p = "--primary";
  const std::string s = "--secondary";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, 2, "requires --primary <snapshot> and --secondary <snapshot>"},
      {{p, "@0", "--overwrite"}, 2, "requires --primary <snapshot> and --secondary <snapshot>"},
      {{p, "@0", s, "@1"}, 2, "requires one of --append, --replace and --overwrite"},
      {{p, "@0", s, "@1", "--append", "--replace"}, 2, "only one of"},
      {{p, "@0", s, "@1", "--append", "--append"}, 2, "only one of"},
      {{p, "@0", s, "@1", "--format", "full", "--append"}, 2, "--format must be"},
      {{p, "@0", p, "@1", s, "@1", "--append"}, 2, "--primary"},
      {{p, " ", s, "@1", "--append"}, 2, "--primary"},
      {{p, "@0", s, "@1", "--append", "extra"}, 2, "Unknown argument 'extra'"},
      {{p, "@0", s, "@1", "--format"}, 2, "--format requires a value"},
      {{p, "@0", s, newer_, "--append"}, 2, "name the same snapshot"},
      {{p, "@2", s, "@1", "--append"}, 4, "out of range"},
      {{p, "@0", s, "0000nosuch", "--append"}, 4, "not found"},
      {{p, "@0", s, "@1", "--space", "nosuch", "--append"}, 4, ""},
      {{p, "@x", s, "@1", "--append"}, 1, "Invalid snapshot selector"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"autonote"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = w_.Kovra(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Note(newer_), kBom);
  EXPECT_EQ(Note(older_), kBom);

  TempDir plain;
  const auto outside = RunKovra({"autonote", "--primary", "@0", "--secondary", "@1", "--append"},
                                test::ProcessOptions{.workingDirectory = plain.Path()});
  EXPECT_EQ(outside.exitCode, 4) << outside.err;
}

TEST_F(AutonoteFixture, ACancelLeavesTheNoteWholeOrUntouched) {
  test::ProcessOptions options{.workingDirectory = w_.Root(),
                               .input = "cancel\n",
                               .environment = {{"KOVRA_STDIN_CANCEL", "1"}}};
  const auto r = RunKovra(
      {"autonote", "--primary", "@0", "--secondary", "@1", "--format", "detail", "--append"},
      options);
  // The cancel line may arrive before the command started, during it or after it finished.
  if (r.exitCode == 130) {
    EXPECT_NE(r.err.find("Canceled."), std::string::npos) << r.err;
    EXPECT_EQ(Note(newer_), kBom);
  } else {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Note(newer_), kBom + FirstSection(Note(newer_)) + "\n");
  }
}

}  // namespace
}  // namespace kovra
