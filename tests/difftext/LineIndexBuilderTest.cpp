#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DiffTextTestFiles.h"
#include "core/common/KovraErrors.h"
#include "core/difftext/LineIndexBuilder.h"
#include "core/difftext/LineScanner.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::DiffTextTestFiles;

std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t hash = LineIndexBuilder::kFnvOffsetBasis;
  for (const unsigned char c : bytes) hash = (hash ^ c) * LineIndexBuilder::kFnvPrime;
  return hash;
}

struct TerminatorCase {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::int64_t, std::string>> lines;  // offset and text of each line
};

TEST(LineIndexBuilderTest, LinesEndAtLfCrOrCrLfAndTerminatorsAreNotPartOfALine) {
  const std::vector<TerminatorCase> cases = {
      {"empty file", "", {}},
      {"one LF", "\n", {{0, ""}}},
      {"CRLF", "a\r\nb", {{0, "a"}, {3, "b"}}},
      {"LF with final newline", "a\nb\n", {{0, "a"}, {2, "b"}}},
      {"two lone CRs", "a\r\rb", {{0, "a"}, {2, ""}, {3, "b"}}},
      {"LF then lone CR", "a\n\rb", {{0, "a"}, {2, ""}, {3, "b"}}},
      {"no final newline", "abc", {{0, "abc"}}},
      {"CRLF at end", "x\r\n", {{0, "x"}}},
      {"blank lines", "\n\n", {{0, ""}, {1, ""}}},
      {"high bytes", "\xC3\xA9\xFF\n", {{0, "\xC3\xA9\xFF"}}},
  };
  DiffTextTestFiles files;
  for (const auto& c : cases) {
    const auto built = LineIndexBuilder::Build(files.Write("f", c.bytes), 0,
                                               DiffTextProgressPhase::IndexingLeft, nullptr);
    ASSERT_TRUE(built.Index) << c.name;
    EXPECT_FALSE(built.IsBinary) << c.name;
    EXPECT_EQ(built.LineCount, static_cast<std::int64_t>(c.lines.size())) << c.name;
    ASSERT_EQ(built.Index->Lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const LineInfo& line = built.Index->Lines[i];
      EXPECT_EQ(line.Offset, c.lines[i].first) << c.name << " line " << i;
      EXPECT_EQ(line.Length, static_cast<std::int64_t>(c.lines[i].second.size()))
          << c.name << " line " << i;
      EXPECT_EQ(line.Hash, Fnv(c.lines[i].second)) << c.name << " line " << i;
    }
  }
  // The published FNV-1a 64 values, so the hash is the one the format names.
  EXPECT_EQ(Fnv(""), 14695981039346656037ull);
  EXPECT_EQ(Fnv("a"), 0xaf63dc4c8601ec8cull);
}

TEST(LineIndexBuilderTest, CrLfSplitAcrossTwoReadsIsOneTerminator) {
  // The CR is the last byte of the first 1 MiB read, the LF the first of the next.
  const std::size_t block = 1 << 20;
  std::string bytes(block - 1, 'x');
  bytes += "\r\nnext\n";
  DiffTextTestFiles files;
  const auto built = LineIndexBuilder::Build(files.Write("f", bytes), 0,
                                             DiffTextProgressPhase::IndexingLeft, nullptr);
  ASSERT_TRUE(built.Index);
  ASSERT_EQ(built.Index->Count(), 2);
  EXPECT_EQ(built.Index->Lines[0].Length, static_cast<std::int64_t>(block - 1));
  EXPECT_EQ(built.Index->Lines[1].Offset, static_cast<std::int64_t>(block + 1));
  EXPECT_EQ(built.Index->Lines[1].Hash, Fnv("next"));
}

TEST(LineIndexBuilderTest, BinaryContentAndTheLineLimitStopTheScan) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t maxLines;
    bool binary;
    bool tooMany;
    std::int64_t lineCount;
  };
  const std::vector<Case> cases = {
      {"exactly at the limit", "a\nb\nc\n", 3, false, false, 3},
      {"one past the limit", "a\nb\nc\nd\n", 3, false, true, 4},
      {"unterminated last line past the limit", "a\nb\nc\nd", 3, false, true, 4},
      {"no limit", std::string(1000, '\n'), 0, false, false, 1000},
      {"NUL in the middle", std::string("a\nb\0c\n", 6), 0, true, false, 1},
      {"NUL first", std::string("\0", 1), 0, true, false, 0},
      {"limit reached before the NUL", std::string("a\nb\nc\0", 6), 1, false, true, 2},
  };
  DiffTextTestFiles files;
  for (const auto& c : cases) {
    const auto built = LineIndexBuilder::Build(files.Write("f", c.bytes), c.maxLines,
                                               DiffTextProgressPhase::IndexingRight, nullptr);
    EXPECT_EQ(built.IsBinary, c.binary) << c.name;
    EXPECT_EQ(built.TooManyLines, c.tooMany) << c.name;
    EXPECT_EQ(built.LineCount, c.lineCount) << c.name;
    EXPECT_EQ(built.Index.has_value(), !c.binary && !c.tooMany) << c.name;
  }

  // A NUL in the last byte of a large text file is still found.
  std::string large;
  for (int i = 0; i < 300000; ++i) large += "line of text\n";
  large.push_back('\0');
  const auto built = LineIndexBuilder::Build(files.Write("large", large), 0,
                                             DiffTextProgressPhase::IndexingLeft, nullptr);
  EXPECT_TRUE(built.IsBinary);
  EXPECT_EQ(built.LineCount, 300000);
}

TEST(LineIndexBuilderTest, BytesScannedInPiecesOfAnySizeGiveTheIndexOfTheWholeFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t maxLines;
  };
  const std::vector<Case> cases = {
      {"LF, CR and CRLF lines", "one\ntwo\r\nthree\rfour\r\n\r\nlast", 0},
      {"CR at the very end", "a\r", 0},
      {"NUL after some lines", std::string("a\r\nb\nc\0d\n", 10), 0},
      {"line limit", "a\nb\r\nc\nd", 2},
      {"unterminated line past the limit", "a\nb", 1},
  };
  DiffTextTestFiles files;
  for (const auto& c : cases) {
    const ConfinedFile file = files.Write("f", c.bytes);
    const auto whole =
        LineIndexBuilder::Build(file, c.maxLines, DiffTextProgressPhase::IndexingLeft, nullptr);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      LineScanner scanner(c.maxLines, static_cast<std::int64_t>(c.bytes.size()));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        scanner.Scan(bytes + at, std::min(piece, c.bytes.size() - at));
      }
      test::RecordingSink<DiffTextProgress> sink;
      const auto scanned = LineIndexBuilder::FromScan(std::move(scanner), file,
                                                      DiffTextProgressPhase::IndexingLeft, &sink);
      const std::string label = std::string(c.name) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(scanned.IsBinary, whole.IsBinary) << label;
      EXPECT_EQ(scanned.TooManyLines, whole.TooManyLines) << label;
      EXPECT_EQ(scanned.LineCount, whole.LineCount) << label;
      ASSERT_EQ(scanned.Index.has_value(), whole.Index.has_value()) << label;
      // As Build reports: the file's whole length first, and a last value only for an index.
      ASSERT_FALSE(sink.values.empty()) << label;
      EXPECT_EQ(sink.values.front().CurrentBytes, 0) << label;
      EXPECT_EQ(sink.values.front().TotalBytes, static_cast<std::int64_t>(c.bytes.size()))
          << label;
      if (!whole.Index) {
        EXPECT_EQ(sink.values.size(), 1u) << label;
      }
      if (whole.Index) {
        EXPECT_EQ(scanned.Index->Lines, whole.Index->Lines) << label;
        ASSERT_EQ(sink.values.size(), 2u) << label;
        EXPECT_EQ(sink.values.back().CurrentBytes, static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(sink.values.back().Lines, whole.LineCount) << label;
      }
    }
  }
}

TEST(LineIndexBuilderTest, ProgressStartsAndEndsForcedAndAMissingFileIsAFileError) {
  DiffTextTestFiles files;
  test::RecordingSink<DiffTextProgress> sink;
  const auto built = LineIndexBuilder::Build(files.Write("f", "a\nb\n"), 0,
                                             DiffTextProgressPhase::IndexingRight, &sink);
  ASSERT_TRUE(built.Index);
  ASSERT_GE(sink.values.size(), 2u);
  EXPECT_EQ(sink.values.front().Phase, DiffTextProgressPhase::IndexingRight);
  EXPECT_EQ(sink.values.front().CurrentBytes, 0);
  EXPECT_EQ(sink.values.front().TotalBytes, 4);
  EXPECT_EQ(sink.values.back().CurrentBytes, 4);
  EXPECT_EQ(sink.values.back().Lines, 2);

  const ConfinedFile missing(std::make_shared<const ConfinedDirectory>(files.Dir().Str()), "gone");
  EXPECT_THROW(LineIndexBuilder::Build(missing, 0, DiffTextProgressPhase::IndexingLeft, nullptr),
               FileNotFoundError);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(LineIndexBuilder::Build(files.Write("g", "x\n"), 0,
                                       DiffTextProgressPhase::IndexingLeft, nullptr,
                                       stop.get_token()),
               OperationCanceledError);
}

TEST(LineIndexBuilderTest, ALinkInPlaceOfTheFileIsNeverFollowed) {
  DiffTextTestFiles files;
  files.Write("target", "secret\n");
  std::filesystem::create_symlink(files.Dir() / "target", files.Dir() / "link");
  const ConfinedFile link(std::make_shared<const ConfinedDirectory>(files.Dir().Str()), "link");
  EXPECT_THROW(LineIndexBuilder::Build(link, 0, DiffTextProgressPhase::IndexingLeft, nullptr),
               IoError);
}

}  // namespace
}  // namespace kovra
