#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <cstdlib>

#include "gui/support/ScopedUserFolders.h"

// The desktop tests share one application object, drawn by the offscreen platform, and never
// touch the real per-user folders: every test gets fresh ones (ScopedUserFolders).
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  kovra::test::ScopedUserFolders processFolders;
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
