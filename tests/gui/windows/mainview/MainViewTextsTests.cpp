/*
 * Checks two pure text helpers of the main view: one takes the last part of a path as a display
 * name, the other cuts a long path down to a given length.
 */
#include <gtest/gtest.h>

#include "gui/windows/mainview/MainView.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(WorkspaceOverlayTextTest, NamesTheFolderAndCutsLongPathsInTheMiddle) {
  const std::pair<const char*, const char*> names[] = {
      {"/home/demo/project", "project"}, {"/home/demo/project/", "project"},
      {"/", "/"},                          {"project", "project"},
      {"/home/demo/back\\", "back\\"},     {"/home/demo/a\\b//", "a\\b"},
  };
  for (const auto& [path, name] : names) {
    EXPECT_EQ(MainView::GetWorkspaceOverlayDisplayName(path), name) << path;
  }
  // 76 leaves 73 characters beside the three dots: 24 in front and 49 behind. The X at index 24 is
  // the first character dropped, so a head one too long would show it.
  const QString eighty = QString(80, u'a').replace(24, 1, u'X');
  const QString shown = MainView::ShortenPathForOverlay(eighty, 76);
  EXPECT_EQ(shown.size(), 76);
  EXPECT_EQ(shown, eighty.left(24) + "..." + eighty.right(49));
  const QString exact(76, u'b');
  EXPECT_EQ(MainView::ShortenPathForOverlay(exact, 76), exact);
  // With a limit of 10 the text is simply cut, without dots.
  EXPECT_EQ(MainView::ShortenPathForOverlay("abcdefghijklmnop", 10), "abcdefghij");
  EXPECT_EQ(MainView::ShortenPathForOverlay("", 76), "");
}

}  // namespace
}  // namespace kovra::gui
