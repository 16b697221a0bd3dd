#include <gtest/gtest.h>

#include <QLocale>
#include <cstdlib>

#include "gui/shell/App.h"
#include "gui/support/ScopedUserFolders.h"

// The desktop tests share one application object, the program's own, drawn by the offscreen
// platform, and never touch the real per-user folders: every test gets fresh ones
// (ScopedUserFolders).
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  kovra::test::ScopedUserFolders processFolders;
  kovra::gui::App app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
