/*
 * Runs the note command as a child process in a workspace with two saved snapshots and compares
 * exit codes, output and the bytes of note.md on disk. The fixture's first save is @1 and its
 * second is @0, because positions count from the newest. Tests within a case build on the note
 * text left by the steps before, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SnapshotIdOf;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// The UTF-8 byte order mark that a note file starts with. It is part of the file only: show prints
// the text without it.
const std::string kBom = "\xEF\xBB\xBF";

class NoteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "file.txt", "content");
    // The lone carriage return is deliberate input: the stored note has CRLF in its place.
    const auto first = w_.Kovra({"save", "-m", "x\ry"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    first_ = SnapshotIdOf(first);
    const auto second = w_.Kovra({"save"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    second_ = SnapshotIdOf(second);
  }
  fs::path Note(const std::string& id) const { return w_ / ".kovra/snapshots/main" / id / "note.md"; }

  SnapshotWorkspace w_;
  std::string first_;
  std::string second_;
};

TEST_F(NoteFixture, ShowAppendOverwriteAndClear) {
  EXPECT_EQ(ReadFile(Note(first_)), kBom + "x\r\ny");
  // The action is accepted in upper case, and the output gets one line feed after the note's text.
  const auto shown = w_.Kovra({"note", "@1", "SHOW"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, "x\r\ny\n");

  // A 22-character id prefix selects the snapshot and the extra argument is dropped. Appending
  // also turns the CRLF already in the note into LF before adding the new line.
  ASSERT_EQ(w_.Kovra({"note", first_.substr(0, 22), "append", "z", "ignored"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Note(first_)), kBom + "x\ny\nz");
  // Appending to a note without text adds no leading line feed, so the file is just the mark and
  // "b".
  ASSERT_EQ(w_.Kovra({"note", "main", "@0", "append", "b"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Note(second_)), kBom + "b");
  ASSERT_EQ(w_.Kovra({"note", "@0", "overwrite", "new\r\ntext"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Note(second_)), kBom + "new\ntext");
  ASSERT_EQ(w_.Kovra({"note", "@0", "clear"}).exitCode, 0);
  EXPECT_EQ(ReadFile(Note(second_)), kBom);
  // Nothing but the note may remain in the snapshot folder after these writes, such as a temporary
  // file.
  for (const auto& e : fs::directory_iterator(Note(second_).parent_path())) {
    EXPECT_EQ(e.path().filename(), "note.md");
  }

  // show creates a missing note first.
  fs::remove(Note(second_));
  const auto empty = w_.Kovra({"note", "@0", "show"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "\n");
  EXPECT_EQ(ReadFile(Note(second_)), kBom);
}

TEST_F(NoteFixture, ListsNotesNewestFirst) {
  fs::remove(Note(second_));
  const auto listed = w_.Kovra({"note"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, first_ + "\n");
  fs::remove(Note(first_));
  EXPECT_EQ(w_.Kovra({"note", "main"}).out, "(no notes)\n");
  // Space names are case-sensitive here, unlike actions, so MAIN is reported as not found with
  // code 4.
  const auto missing = w_.Kovra({"note", "MAIN"});
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_EQ(missing.err, "Error: No snapshots directory for space 'MAIN'.\n");
}

TEST_F(NoteFixture, UsageAndSelectorErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string errStart;
  };
  // Code 2 stands for wrong usage, 4 for a snapshot that is not found and 1 for a refused space
  // name. Each args list needs at least two items because the failure message reads args[1].
  for (const auto& c : std::vector<Case>{
           {{"note", "show"}, 2, "Error: Missing <id|@N> before 'show'.\nUsage:\r\n"},
           {{"note", "main", "@0"}, 2, "Error: Missing action (show/append/overwrite/clear).\n"},
           {{"note", "@0", "append"}, 2, "Error: append requires <text>.\nUsage:\r\n"},
           {{"note", "@0", "overwrite"}, 2, "Error: overwrite requires <text>.\n"},
           {{"note", "@9", "show"}, 4, "Error: "},
           {{"note", "zzz", "show"}, 4, "Error: "},
           {{"note", "../x", "@0", "show"}, 1, "Error: "},
       }) {
    const auto r = w_.Kovra(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args[1] << ": " << r.err;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
  }
  TempDir plain;
  test::ProcessOptions options;
  options.workingDirectory = plain.Path();
  EXPECT_EQ(test::RunKovra({"note"}, options).exitCode, 4);
}

}  // namespace
}  // namespace kovra
