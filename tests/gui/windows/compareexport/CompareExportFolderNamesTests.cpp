/*
 * Checks with tables of inputs and results how free text becomes one folder name, and how a side
 * folder's name is joined from prefix, space and selector.
 */
#include <gtest/gtest.h>

#include "gui/windows/compareexport/CompareExportFolderNames.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Names = CompareExportFolderNames;

TEST(CompareExportFolderNamesTest, MakesSafeNamesOfOneSegment) {
  struct Case {
    QString text;
    int max;
    QString expected;
  };
  const QString hundred(100, QLatin1Char('a'));
  QString cutAtUnderscore = QString(71, QLatin1Char('b')) + QStringLiteral(" c");
  // A run of blanks, separators or control characters gives one underscore. The cut comes after
  // that: 71 letters plus "_c" are cut to 72 and keep the trailing underscore. A maximum of 0
  // means no cut.
  const Case cases[] = {
      {QString(), 72, "compare"},
      {"   ", 72, "compare"},
      {"two  words", 72, "two_words"},
      {"a:/b", 72, "a_b"},
      {"  padded  ", 72, "padded"},
      {"back\\slash\ttab", 72, "back_slash_tab"},
      {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), 72, "nul_x"},
      {".", 72, "compare"},
      {"..", 72, "compare"},
      {"...", 72, "..."},
      {"/", 72, "_"},
      {hundred, 72, QString(72, QLatin1Char('a'))},
      {cutAtUnderscore, 72, QString(71, QLatin1Char('b')) + QStringLiteral("_")},
      {hundred, 0, hundred},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names::MakeSafeFolderName(c.text, c.max), c.expected) << c.text.toStdString();
  }
}

TEST(CompareExportFolderNamesTest, NamesSideFoldersFromSpaceAndSelector) {
  const QString id = QStringLiteral("20260101T120000000Z_0190a0b0-c0d0-7e0f-8a0b-0c0d0e0f1a2b");
  struct Case {
    QString prefix, space, selector, expected;
  };
  // With space and selector both empty, the fallback word appears only once.
  const Case cases[] = {
      {"left", "main", "0", "left_main_0"},
      {"left", " main ", " 0 ", "left_main_0"},
      {"left", "main", "", "left_main_snapshot"},
      {"left", "", "", "left_snapshot"},
      {"left", "", "3", "left_snapshot_3"},
      {"right", "main", id, "right_main_" + id},
      {"right", "a b", "x/y", "right_a_b_x_y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names::BuildCompareFolderName(c.prefix, "snapshot", c.space, c.selector), c.expected)
        << c.space.toStdString() << " " << c.selector.toStdString();
  }
  // The 11 characters of right_main_ and the 56 of the id give 67, which fits; 5 + 80 + 2 = 87 is
  // cut to 72.
  EXPECT_EQ(Names::BuildCompareFolderName("right", "snapshot", "main", id).size(), 67);
  EXPECT_EQ(Names::BuildCompareFolderName("left", "snapshot", QString(80, 'm'), "0").size(), 72);
}

}  // namespace
}  // namespace kovra::gui
