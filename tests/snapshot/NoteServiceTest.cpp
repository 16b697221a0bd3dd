/*
 * Checks how notes are written, created on demand, cleared and read, comparing exact bytes on
 * disk. Writing normalizes line breaks and optionally adds a byte order mark, while reading
 * returns the text without that mark. The last test runs as one sequence on a single path, so each
 * step relies on the file left by the step before.
 */
#include "core/snapshot/NoteService.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";

// Calling rfind at position 0 is a prefix test: ".note.md.1" matches, "note.md" does not. The
// folder must exist, or the iterator throws.
bool HasTempLeftovers(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.rfind(".note.md.", 0) == 0) return true;
  }
  return false;
}

TEST(NoteServiceTest, WritesBytesByTheWritersRules) {
  struct Case {
    const char* what;
    std::string text;
    bool crlf;
    bool bom;
    std::string expected;
  };
  // An existing CRLF counts as one break: with crlf set, "a\nb\r\nc" becomes "a\r\nb\r\nc", not
  // "\r\r\n" in the second place. Without it, CRLF and a lone CR both become LF.
  const std::vector<Case> cases = {
      {"save message with CR", "x\ry", true, true, kBom + "x\r\ny"},
      {"save message with LF and CRLF", "a\nb\r\nc", true, true, kBom + "a\r\nb\r\nc"},
      {"note overwrite", "a\r\nb\rc", false, true, kBom + "a\nb\nc"},
      {"no bom", "plain", false, false, "plain"},
      {"empty text keeps the bom", "", true, true, kBom},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The snap folder does not exist yet, so Write has to create it.
    const auto path = (dir / "snap/note.md").string();
    const auto written = NoteService::Write(
        path, NoteService::WriteOptions{.Text = c.text, .EnsureUtf8Bom = c.bom, .UseCrLf = c.crlf});
    ASSERT_EQ(written, path) << c.what;
    EXPECT_EQ(ReadFile(path), c.expected) << c.what;
    EXPECT_FALSE(HasTempLeftovers(dir / "snap")) << c.what;
  }
}

TEST(NoteServiceTest, EnsureCreatesOnlyWhenMissing) {
  TempDir dir;
  const auto path = (dir / "a/b/note.md").string();
  EXPECT_TRUE(NoteService::Ensure(path, true));
  EXPECT_EQ(ReadFile(path), kBom);
  // This content has no byte order mark, so even adding one to an existing note would show up.
  WriteFile(path, "kept");
  EXPECT_FALSE(NoteService::Ensure(path, true));
  EXPECT_EQ(ReadFile(path), "kept");
}

TEST(NoteServiceTest, ClearReadAndRefusals) {
  TempDir dir;
  const auto path = (dir / "note.md").string();
  EXPECT_EQ(NoteService::Read(path), std::nullopt);
  NoteService::Write(path, NoteService::WriteOptions{.Text = "hello"});
  EXPECT_EQ(NoteService::Read(path), "hello");
  NoteService::Clear(path, true);
  EXPECT_EQ(ReadFile(path), kBom);
  // The file now holds just the mark, which reads as empty text; nullopt is kept for a missing
  // file, as at the start.
  EXPECT_EQ(NoteService::Read(path), "");

  EXPECT_THROW(NoteService::Write(path, NoteService::WriteOptions{.Text = "x", .Overwrite = false}),
               IoError);
  EXPECT_THROW(NoteService::Write(path, NoteService::WriteOptions{.Text = "x", .FromFile = "f"}),
               ArgumentError);
  EXPECT_THROW(NoteService::Write("  ", std::nullopt), ArgumentError);
  EXPECT_THROW(
      NoteService::Write(path, NoteService::WriteOptions{.FromFile = (dir / "nope").string()}),
      FileNotFoundError);
  // None of the refused calls may have touched the note that Clear left.
  EXPECT_EQ(ReadFile(path), kBom);

  const auto fresh = (dir / "sub/note.md").string();
  // With neither Text nor FromFile there is nothing to write, so the result is nullopt and not
  // even the parent folder appears.
  EXPECT_EQ(NoteService::Write(fresh, NoteService::WriteOptions{}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));

  // The source has its own mark and a CRLF; the result must carry one mark, not two, and a bare
  // LF.
  WriteFile(dir / "source.txt", kBom + "from\r\nfile");
  NoteService::Write(path, NoteService::WriteOptions{.FromFile = (dir / "source.txt").string()});
  EXPECT_EQ(ReadFile(path), kBom + "from\nfile");
  EXPECT_FALSE(HasTempLeftovers(dir.Path()));

  // The note exists and is readable, so only the stopped token can cause the throw.
  std::stop_source canceled;
  canceled.request_stop();
  EXPECT_THROW(NoteService::Read(path, canceled.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace kovra
