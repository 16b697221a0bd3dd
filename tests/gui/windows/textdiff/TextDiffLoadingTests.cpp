#include <gtest/gtest.h>

#include <QLocale>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "gui/windows/textdiff/TextDiffRowBuilder.h"
#include "gui/windows/textdiff/TextDiffRowStyle.h"
#include "gui/windows/textdiff/TextDiffSizeCheck.h"
#include "gui/windows/textdiff/TextDiffTexts.h"
#include "gui/windows/textdiff/TextFileDecoder.h"
#include "gui/windows/textdiff/TextSniffer.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string Utf16Be(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

TEST(TextSniffer, ClassifiesMarksZerosAndSixteenBitText) {
  const std::string ascii64 = "The quick brown fox jumps over the lazy dog, again and again!!\n";
  ASSERT_EQ(ascii64.size(), 63u);
  struct Case {
    std::string Name;
    std::string Bytes;
    TextSniff Expected;
  };
  std::string hundredWithZero(100, 'a');
  hundredWithZero[50] = '\0';
  const std::vector<Case> cases = {
      {"empty", "", TextSniff::Text},
      {"ascii", "hello\nworld\n", TextSniff::Text},
      {"utf8", "gr\xC3\xBC\xC3\x9F dich\n", TextSniff::Text},
      {"utf8 mark then zeros", std::string("\xEF\xBB\xBF\0\0\0\0", 7), TextSniff::Text},
      {"utf16le mark", "\xFF\xFE" + Utf16Le("hi"), TextSniff::Text},
      {"utf16be mark", "\xFE\xFF" + Utf16Be("hi"), TextSniff::Text},
      {"utf32le mark", std::string("\xFF\xFE\0\0h\0\0\0", 8), TextSniff::Text},
      {"utf32be mark", std::string("\0\0\xFE\xFF\0\0\0h", 8), TextSniff::Text},
      {"one zero in 100 bytes", hundredWithZero, TextSniff::Binary},
      {"utf16le without mark", Utf16Le(ascii64 + "x"), TextSniff::Utf16LeWithoutMark},
      {"utf16be without mark", Utf16Be(ascii64 + "x"), TextSniff::Utf16BeWithoutMark},
      {"utf16 without mark, 63 bytes", Utf16Le(ascii64).substr(0, 63), TextSniff::Binary},
      {"utf32le without mark", std::string("a\0\0\0", 4) + std::string(124, '\0'), TextSniff::Binary},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TextSniffer::Classify(c.Bytes.data(), c.Bytes.size()), c.Expected);
    test::WriteFile(dir / "f", c.Bytes);
    EXPECT_EQ(TextSniffer::SniffFile(Q(dir / "f")), c.Expected);
  }
  // Only the first 8,192 bytes count: a zero byte beyond them does not make a file binary.
  test::WriteFile(dir / "late", std::string(8192, 'a') + std::string(1, '\0'));
  EXPECT_FALSE(TextSniffer::LooksBinary(Q(dir / "late")));
  EXPECT_THROW(TextSniffer::SniffFile(Q(dir / "missing")), IoError);
}

TEST(TextFileDecoder, DecodesByMarkOrSniffAndNeverShowsZeroBytes) {
  struct Case {
    std::string Name;
    std::string Bytes;
    QString Expected;
  };
  const std::vector<Case> cases = {
      {"utf8", "gr\xC3\xBC\xC3\x9F", QStringLiteral("gr\u00FC\u00DF")},
      {"utf8 mark", "\xEF\xBB\xBFok", QStringLiteral("ok")},
      {"invalid utf8", "a\xFF" "b", QStringLiteral("a\uFFFDb")},
      {"utf16le mark", "\xFF\xFE" + Utf16Le("ok\n"), QStringLiteral("ok\n")},
      {"utf16be mark", "\xFE\xFF" + Utf16Be("ok\n"), QStringLiteral("ok\n")},
      {"utf32le mark", std::string("\xFF\xFE\0\0o\0\0\0k\0\0\0", 12), QStringLiteral("ok")},
      {"utf32be mark", std::string("\0\0\xFE\xFF\0\0\0o\0\0\0k", 12), QStringLiteral("ok")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray bytes(c.Bytes.data(), static_cast<qsizetype>(c.Bytes.size()));
    EXPECT_EQ(TextFileDecoder::Decode(bytes, TextSniffer::Classify(c.Bytes.data(), c.Bytes.size())),
              c.Expected);
  }
  const std::string text = "line one of a 16-bit file without any mark\nline two\n";
  for (const auto& bytes : {Utf16Le(text), Utf16Be(text)}) {
    const auto sniff = TextSniffer::Classify(bytes.data(), bytes.size());
    const QString decoded =
        TextFileDecoder::Decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), sniff);
    EXPECT_EQ(decoded, QString::fromStdString(text));
    EXPECT_FALSE(decoded.contains(QChar(0)));
  }
}

TEST(TextDiffRowBuilder, BuildsNumberedFlaggedRowsFromTwoFiles) {
  test::TempDir dir;
  struct Case {
    std::string Name;
    std::optional<std::string> Left;  // none: the file does not exist
    std::optional<std::string> Right;
    std::vector<std::string> Numbers;  // "left|right" per row
    std::vector<int> Flags;
    int Inserted, Deleted, Modified;
  };
  const std::vector<Case> cases = {
      {"identical", "a\nb", "a\nb", {"1|1", "2|2"}, {0, 0}, 0, 0, 0},
      {"empty left", "", "x\ny\nz", {"|1", "|2", "|3"}, {1, 1, 1}, 3, 0, 0},
      {"missing right", "x\ny", std::nullopt, {"1|", "2|"}, {2, 2}, 0, 2, 0},
      {"final break added", "a", "a\n", {"1|1", "|2"}, {0, 1}, 1, 0, 0},
      {"blanks ignored, case not", "  a \nB", "a\nb", {"1|1", "2|2"}, {0, 4}, 0, 0, 1},
      {"modified and deleted", "a\nb\nc\nd", "a\nX\nd", {"1|1", "2|2", "3|", "4|3"}, {0, 4, 2, 0}, 0, 1, 1},
      {"utf16 without mark", Utf16Le("alpha beta gamma delta epsilon zeta eta theta\nsame\n"),
       "alpha beta gamma delta epsilon zeta eta theta\nsame\n", {"1|1", "2|2", "3|3"}, {0, 0, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(dir / "left");
    std::filesystem::remove(dir / "right");
    if (c.Left) test::WriteFile(dir / "left", *c.Left);
    if (c.Right) test::WriteFile(dir / "right", *c.Right);
    const auto result = TextDiffRowBuilder::BuildRows(Q(dir / "left"), Q(dir / "right"), {}, false);
    ASSERT_EQ(result.RowCount, static_cast<int>(c.Numbers.size()));
    ASSERT_EQ(result.Rows.size(), c.Numbers.size());
    for (std::size_t i = 0; i < c.Numbers.size(); ++i) {
      EXPECT_EQ((result.Rows.Number(i, DiffHalf::Left) + u'|' + result.Rows.Number(i, DiffHalf::Right)).toStdString(), c.Numbers[i]);
      EXPECT_EQ(result.Flags[i], c.Flags[i]) << "row " << i;
    }
    EXPECT_EQ(result.InsertedCount, c.Inserted);
    EXPECT_EQ(result.DeletedCount, c.Deleted);
    EXPECT_EQ(result.ModifiedCount, c.Modified);
    EXPECT_EQ(result.TruncatedLineCount, 0);
  }
}

TEST(TextDiffRowBuilder, ColoursFollowTheKindAndTheThemeOfTheBuild) {
  test::TempDir dir;
  test::WriteFile(dir / "left", "same\nold\ngone\n");
  test::WriteFile(dir / "right", "same\nnew\n");
  for (const bool light : {false, true}) {
    const auto result = TextDiffRowBuilder::BuildRows(Q(dir / "left"), Q(dir / "right"), {}, light);
    ASSERT_EQ(result.RowCount, 4);
    EXPECT_EQ(result.Rows.Background(0, DiffHalf::Left), QColor(Qt::transparent));
    EXPECT_EQ(result.Rows.Foreground(0, DiffHalf::Left), TextDiffRowStyle::FgNormal(light));
    EXPECT_EQ(result.Rows.Background(1, DiffHalf::Right), TextDiffRowStyle::BgModified(light));
    EXPECT_EQ(result.Rows.Background(2, DiffHalf::Left), TextDiffRowStyle::BgDeleted(light));
    EXPECT_EQ(result.Rows.Foreground(2, DiffHalf::Right), TextDiffRowStyle::FgDim(light));
    EXPECT_EQ(result.Rows.Background(2, DiffHalf::Right), QColor(Qt::transparent));
  }
  EXPECT_EQ(TextDiffRowStyle::StyleFor(LineChangeKind::Inserted, true).first, QColor("#D7E9DD"));
  EXPECT_EQ(TextDiffRowStyle::StyleFor(LineChangeKind::Inserted, false).first, QColor("#1D3B25"));
}

TEST(TextDiffRowBuilder, CutsLongLinesAndCountsEachSide) {
  test::TempDir dir;
  const std::string longLine(60'001, 'x');
  test::WriteFile(dir / "left", longLine + "\nshort\n");
  test::WriteFile(dir / "right", "short\n");
  auto result = TextDiffRowBuilder::BuildRows(Q(dir / "left"), Q(dir / "right"), {}, false);
  EXPECT_EQ(result.TruncatedLineCount, 1);
  EXPECT_EQ(result.Rows.Text(0, DiffHalf::Left), QString(60'000, u'x') + QStringLiteral(" \u2026 (truncated)"));
  EXPECT_EQ(result.MaxLineLength, 60'000 + 14);
  test::WriteFile(dir / "right", longLine + "\n");
  result = TextDiffRowBuilder::BuildRows(Q(dir / "left"), Q(dir / "right"), {}, false);
  EXPECT_EQ(result.TruncatedLineCount, 2);
  test::WriteFile(dir / "left", std::string(60'000, 'x'));
  result = TextDiffRowBuilder::BuildRows(Q(dir / "left"), Q(dir / "right"), {}, false);
  EXPECT_EQ(result.Rows.Text(0, DiffHalf::Left).size(), 60'000);
}

TEST(TextDiffRowBuilder, RefusesBinaryAndTooLargeFilesAndStopsWhenAsked) {
  test::TempDir dir;
  test::WriteFile(dir / "text", "a\n");
  std::string binary(100, 'a');
  binary[10] = '\0';
  test::WriteFile(dir / "binary", binary);
  try {
    TextDiffRowBuilder::BuildRows(Q(dir / "text"), Q(dir / "binary"), {}, false);
    ADD_FAILURE() << "a binary file was compared";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Binary files are not supported in this text diff view.");
  }
  // A sparse file one byte over the limit, the other side missing.
  {
    std::ofstream big(dir / "big", std::ios::binary);
    big.seekp(TextDiffSizeCheck::kRefusalLimit);
    big.put('a');
  }
  try {
    TextDiffRowBuilder::BuildRows(Q(dir / "big"), Q(dir / "none"), {}, false);
    ADD_FAILURE() << "a file over the limit was read";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(),
                 "File too large for in-app text diff (limit 512MB). Left: 512MB, Right: 0MB");
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(TextDiffRowBuilder::BuildRows(Q(dir / "text"), Q(dir / "text"), stop.get_token(), false),
               OperationCanceledError);
}

TEST(TextDiffSizeCheck, AsksAboveTheConfirmationLimitAndRefusesAboveTheRefusalLimit) {
  constexpr std::int64_t ask = TextDiffSizeCheck::kConfirmationLimit;
  constexpr std::int64_t refuse = TextDiffSizeCheck::kRefusalLimit;
  struct Case {
    std::int64_t Left, Right;
    bool Asks, Refused;
  };
  for (const auto& c : std::vector<Case>{{ask, 0, false, false},
                                         {ask + 1, 0, true, false},
                                         {0, ask + 1, true, false},
                                         {refuse, refuse, true, false},
                                         {refuse + 1, 0, true, true},
                                         {0, refuse + 1, true, true}}) {
    EXPECT_EQ(TextDiffSizeCheck::NeedsConfirmation(c.Left, c.Right), c.Asks) << c.Left << " " << c.Right;
    EXPECT_EQ(TextDiffSizeCheck::IsRefused(c.Left, c.Right), c.Refused) << c.Left << " " << c.Right;
  }
  test::TempDir dir;
  EXPECT_EQ(TextDiffSizeCheck::LengthOrZero(Q(dir / "missing")), 0);
  EXPECT_EQ(TextDiffSizeCheck::LengthOrZero(Q(dir.Path())), 0);
  test::WriteFile(dir / "five", "12345");
  EXPECT_EQ(TextDiffSizeCheck::LengthOrZero(Q(dir / "five")), 5);
}

TEST(TextDiffTexts, FormatsSizesPathsAndCutTexts) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(TextDiffTexts::FormatBytes(1023), "1,023 B");
  EXPECT_EQ(TextDiffTexts::FormatBytes(1536), "1.5 KB");
  EXPECT_EQ(TextDiffTexts::FormatBytes(1'048'576), "1 MB");
  EXPECT_EQ(TextDiffTexts::FormatBytes(1'048'575), "1024 KB");
  EXPECT_EQ(TextDiffTexts::FormatBytes(5'000'000'000), "4.66 GB");
  EXPECT_EQ(TextDiffTexts::FormatBytes(-5), "-5");
  QLocale::setDefault(saved);
  EXPECT_EQ(TextDiffTexts::TruncateMiddle("0123456789", 5), "01\n...\n789");
  EXPECT_EQ(TextDiffTexts::TruncateMiddle("abc", 5), "abc");
  EXPECT_EQ(TextDiffTexts::TruncateMiddle("abc", 0), "");
  EXPECT_EQ(TextDiffTexts::GetDisplayFileName("docs/sub/a\\b.txt"), "a\\b.txt");
  EXPECT_EQ(TextDiffTexts::GetDisplayFileName("a.txt"), "a.txt");
  EXPECT_EQ(TextDiffTexts::GetDisplayFileName("  "), "");
}

}  // namespace
}  // namespace kovra::gui
