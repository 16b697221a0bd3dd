#include "core/autonote/AutonoteSection.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/UtcTicks.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

const std::string kBegin(AutonoteSection::kBeginMarker);
const std::string kEnd(AutonoteSection::kEndMarker);

std::string Section(const std::string& body) { return kBegin + "\n" + body + "\n" + kEnd + "\n"; }

TEST(AutonoteSectionTest, StandardShowsTheTimeTheSourceAndTheCountsOnly) {
  const std::int64_t ticks = UtcTicks::FromDateTime({2026, 3, 4, 5, 6, 7, 8'000'000});
  const AutonoteChanges changes{.Added = 2,
                                .Changed = 1,
                                .Deleted = 0,
                                .AddedPaths = {"a", "b"},
                                .ChangedPaths = {"c"},
                                .DeletedPaths = {}};
  EXPECT_EQ(AutonoteSection::Format(changes, "SECONDARY", ticks, AutonoteFormat::Standard),
            kBegin +
                "\n## AutoNote 2026-03-04 05:06:07 UTC\n"
                "Compared with: SECONDARY\n"
                "\n"
                "Added   : 2\n"
                "Changed : 1\n"
                "Deleted : 0\n" +
                kEnd + "\n");
}

TEST(AutonoteSectionTest, DetailListsEachKindThatHasPathsAndCountsTheRest) {
  const std::int64_t ticks = UtcTicks::FromDateTime({2026, 12, 31, 23, 59, 59, 0});
  const AutonoteChanges changes{.Added = 5,
                                .Changed = 0,
                                .Deleted = 1,
                                .AddedPaths = {"new/one.txt", "two.txt"},
                                .ChangedPaths = {},
                                .DeletedPaths = {"gone.txt"}};
  EXPECT_EQ(AutonoteSection::Format(changes, "S", ticks, AutonoteFormat::Detail),
            kBegin +
                "\n## AutoNote 2026-12-31 23:59:59 UTC\n"
                "Compared with: S\n"
                "\n"
                "Added   : 5\n"
                "Changed : 0\n"
                "Deleted : 1\n"
                "\n### Added (5)\n"
                "- new/one.txt\n"
                "- two.txt\n"
                "... 3 more\n"
                "\n### Deleted (1)\n"
                "- gone.txt\n" +
                kEnd + "\n");
}

// A snapshot may hold any name a file system allows; none may end the section early, or a later
// replace would leave a second begin marker and the name's remaining lines behind.
TEST(AutonoteSectionTest, NamesStayOnTheirLineAndNeverEndTheSection) {
  const std::string hostile = "a\n" + kEnd + "\r\n" + kBegin + "\nb";
  const AutonoteChanges changes{.Added = 1,
                                .Changed = 1,
                                .Deleted = 1,
                                .AddedPaths = {hostile},
                                .ChangedPaths = {"c\\<!--d\x01"},
                                .DeletedPaths = {kEnd}};
  const std::string section =
      AutonoteSection::Format(changes, "S\n" + kEnd, 0, AutonoteFormat::Detail);
  EXPECT_NE(section.find("Compared with: S\\n\\x3C!-- kovra-autonote:end -->\n"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("\n- a\\n\\x3C!-- kovra-autonote:end -->\\r\\n"
                         "\\x3C!-- kovra-autonote:begin -->\\nb\n"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("\n- c\\\\\\x3C!--d\\x01\n"), std::string::npos) << section;
  EXPECT_NE(section.find("\n- \\x3C!-- kovra-autonote:end -->\n"), std::string::npos) << section;

  const std::string note = AutonoteSection::Place(
      AutonoteSection::Place("mine\n", section, AutonoteWriteMode::Append), section,
      AutonoteWriteMode::Replace);
  EXPECT_EQ(note, "mine\n\n" + section);
  std::size_t markerLines = 0;
  for (std::size_t start = 0; start < note.size();) {
    const std::size_t end = note.find('\n', start);
    const std::string line = note.substr(start, end - start);
    if (line == kBegin || line == kEnd) ++markerLines;
    start = end + 1;
  }
  EXPECT_EQ(markerLines, 2u) << note;
}

TEST(AutonoteSectionTest, PlaceKeepsTheUsersTextAndSwapsOnlyTheLastCompleteSection) {
  const std::string fresh = Section("new");
  const std::string freshBody = kBegin + "\nnew\n" + kEnd;
  const struct {
    const char* name;
    std::string current;
    AutonoteWriteMode mode;
    std::string expected;
  } cases[] = {
      {"overwrite drops everything", "mine\n" + Section("old"), AutonoteWriteMode::Overwrite,
       fresh},
      {"append to an empty note", "", AutonoteWriteMode::Append, fresh},
      {"append after a line without a break", "mine", AutonoteWriteMode::Append,
       "mine\n\n" + fresh},
      {"append after a finished line", "mine\n", AutonoteWriteMode::Append, "mine\n\n" + fresh},
      {"append keeps an earlier section", Section("old"), AutonoteWriteMode::Append,
       Section("old") + "\n" + fresh},
      {"replace without a section appends", "mine\n", AutonoteWriteMode::Replace,
       "mine\n\n" + fresh},
      {"replace in an empty note", "", AutonoteWriteMode::Replace, fresh},
      {"replace swaps the last of two", "intro\n" + Section("one") + "middle\n" + Section("two") +
                                            "tail\n",
       AutonoteWriteMode::Replace, "intro\n" + Section("one") + "middle\n" + fresh + "tail\n"},
      {"replace at the very end without a final break", "intro\n" + kBegin + "\nold\n" + kEnd,
       AutonoteWriteMode::Replace, "intro\n" + freshBody},
      {"replace keeps CRLF breaks around the section",
       "a\r\n" + kBegin + "\r\nold\r\n" + kEnd + "\r\nb\r\n", AutonoteWriteMode::Replace,
       "a\r\n" + freshBody + "\r\nb\r\n"},
      {"indented marker lines still count", "  " + kBegin + " \nold\n\t" + kEnd + "\n",
       AutonoteWriteMode::Replace, fresh},
      {"a begin without an end is the user's text",
       Section("one") + kBegin + "\nuser text after a lost end\n", AutonoteWriteMode::Replace,
       fresh + kBegin + "\nuser text after a lost end\n"},
      {"an end without a begin is not a section", "text\n" + kEnd + "\n",
       AutonoteWriteMode::Replace, "text\n" + kEnd + "\n\n" + fresh},
      {"a marker inside a line is not a marker",
       "see " + kBegin + " here\nx\nand " + kEnd + " there\n", AutonoteWriteMode::Replace,
       "see " + kBegin + " here\nx\nand " + kEnd + " there\n\n" + fresh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutonoteSection::Place(c.current, fresh, c.mode), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kovra
