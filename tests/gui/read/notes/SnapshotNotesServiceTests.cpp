#include "gui/read/notes/SnapshotNotesService.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kLimit = 5'242'880;
const QString kMarker = QStringLiteral(" ... (line truncated)");

class SnapshotNotesServiceTest : public ::testing::Test {
 protected:
  fs::path Note(const std::string& space = "main", const std::string& id = "S1") const {
    return workspace_.Path() / ".kovra/snapshots" / space / id / "note.md";
  }
  SnapshotNoteLoadResult Load(std::string_view space = "main", std::string_view id = "S1",
                              std::stop_token stop = {}) const {
    return service_.LoadNoteText(workspace_.Str(), space, id, stop);
  }

  TempDir workspace_;
  KovraGuiPathService paths_;
  SnapshotNotesService service_{paths_};
};

TEST_F(SnapshotNotesServiceTest, ShowsSmallNotesWholeAndCutsLargeOnesWithAHeader) {
  struct Case {
    const char* name;
    std::int64_t size;
    bool truncated;
  };
  const Case cases[] = {
      {"empty", 0, false},
      {"exactly the limit", kLimit, false},
      {"one byte over", kLimit + 1, true},
      {"six MiB", 6'291'456, true},
  };
  for (const Case& c : cases) {
    // Short lines of 'a', so no line is cut.
    std::string content;
    content.reserve(static_cast<size_t>(c.size));
    while (static_cast<std::int64_t>(content.size()) < c.size) content += "aaaaaaa\n";
    content.resize(static_cast<size_t>(c.size));
    WriteFile(Note(), content);
    const SnapshotNoteLoadResult result = Load();
    EXPECT_EQ(result.FileSizeBytes, c.size) << c.name;
    EXPECT_EQ(result.DisplayLimitBytes, kLimit);
    EXPECT_EQ(result.IsTruncated, c.truncated) << c.name;
    const QString shown = QString::fromLatin1(content.data(), static_cast<qsizetype>(std::min(c.size, kLimit)));
    if (c.truncated) {
      const QString header = QStringLiteral(
          "This note is large. Showing first 5 MB only.\n\nFile size: %1\nDisplay limit: 5 MB\n"
          "Open... to view the full note.\n\n---\n\n").arg(SnapshotNotesService::FormatBytes(c.size));
      EXPECT_EQ(result.Text, header + shown) << c.name;
    } else {
      EXPECT_EQ(result.Text, shown) << c.name;
    }
  }
  WriteFile(Note(), std::string(6'291'456, 'x').replace(0, 1, "\n"));
  EXPECT_TRUE(Load().Text.contains(QStringLiteral("\nFile size: 6.0 MB\n")));
}

TEST_F(SnapshotNotesServiceTest, CutsLongLinesOnlyAndKeepsLineBreaks) {
  struct Case {
    QString input;
    QString expected;
  };
  const QString max(16'000, u'x');
  const Case cases[] = {
      {QString(20'000, u'x') + "\nnext", max + kMarker + "\nnext"},
      {max + "\r\n" + max, max + "\r\n" + max},
      {max + "y\r\n" + "z", max + kMarker + "\r\nz"},
      {QString(16'001, u'x') + "\r" + QString(16'001, u'x'), max + kMarker + "\r" + max + kMarker},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapshotNotesService::TruncateLongLines(c.input), c.expected);
  }
  // The count is in UTF-16 units: a character outside the BMP counts twice.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_EQ(SnapshotNotesService::TruncateLongLines(emoji.repeated(8'001)),
            emoji.repeated(8'000) + kMarker);
}

TEST_F(SnapshotNotesServiceTest, DecodesByTheByteOrderMarkAndReplacesInvalidBytes) {
  struct Case {
    std::string bytes;
    QString text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFh\xC3\xA9", QString::fromUtf8("h\xC3\xA9")},
      {std::string("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")},
      {"a\xFF" "b", QStringLiteral("a\uFFFDb")},
  };
  for (const Case& c : cases) {
    WriteFile(Note(), c.bytes);
    EXPECT_EQ(Load().Text, c.text);
  }
}

TEST_F(SnapshotNotesServiceTest, BlankOrMissingInputsGiveTheEmptyResultAtOnce) {
  WriteFile(Note("main"), "main note");
  WriteFile(Note("dev"), "dev note");
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(service_.LoadNoteText("  ", "main", "S1", stopped.get_token()),
            SnapshotNotesService::CreateEmptyResult());
  EXPECT_EQ(Load("main", " ", stopped.get_token()), SnapshotNotesService::CreateEmptyResult());
  EXPECT_EQ(Load("main", "S2", stopped.get_token()), SnapshotNotesService::CreateEmptyResult());
  EXPECT_EQ(Load("   ").Text, "main note");
  EXPECT_EQ(Load("").Text, "main note");
  EXPECT_EQ(Load(" dev ").Text, "dev note");
  EXPECT_EQ(service_.LoadNoteText(" " + workspace_.Str() + " ", "dev", "S1", {}).Text,
            "dev note");
  // An existing note with a stop already requested ends canceled.
  EXPECT_THROW(Load("main", "S1", stopped.get_token()), OperationCanceledError);
}

TEST_F(SnapshotNotesServiceTest, NamesThatLeaveTheRepositoryAndUnreadableNotesFail) {
  WriteFile(workspace_.Path() / ".kovra/outside/note.md", "secret");
  for (const char* id : {"..", "../outside", "a/b"}) {
    EXPECT_THROW(Load("main", id), ArgumentError) << id;
  }
  EXPECT_THROW(Load("..", "outside"), ArgumentError);
  // A link in place of the note is not followed; a folder is no note.
  fs::create_directories(Note().parent_path());
  fs::create_symlink(workspace_.Path() / ".kovra/outside/note.md", Note());
  EXPECT_THROW(Load(), IoError);
  fs::create_directories(Note("main", "S2"));
  try {
    Load("main", "S2");
    FAIL() << "a folder read as a note";
  } catch (const IoError& e) {
    EXPECT_TRUE(SnapshotNotesService::FormatReadError(e).startsWith("(failed to read note.md: "));
    EXPECT_TRUE(SnapshotNotesService::FormatReadError(e).endsWith(")"));
  }
}

TEST(SnapshotNotesFormatTest, FormatsSizesWithOneDecimalAboveBytes) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},           {1'000, "1,000 B"},       {1'023, "1,023 B"},
      {1'024, "1.0 KB"},    {1'536, "1.5 KB"},        {1'048'575, "1,024.0 KB"},
      {1'048'576, "1.0 MB"}, {6'291'456, "6.0 MB"},    {1'073'741'824, "1.0 GB"},
      {5'497'558'138'880, "5,120.0 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(SnapshotNotesService::FormatBytes(bytes), QString::fromLatin1(text)) << bytes;
  }
}

}  // namespace
}  // namespace kovra::gui
