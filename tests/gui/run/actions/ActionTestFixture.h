#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>

#include "gui/run/commands/CommandService.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "support/TempDir.h"

namespace kovra::test {

// A shown owner window, a workspace folder with .kovra, the scripted stand-in `kovra` and the
// driver that answers the dialogs: what every action test needs.
class ActionTest : public ::testing::Test {
 public:
  // Public: the case tables call actions through a reference to the test.
  ActionTest() {
    std::filesystem::create_directories(workspace_.Path() / ".kovra");
    owner_.show();
  }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }

  TempDir workspace_;
  QWidget owner_;
  FakeKovra kovra_;
  DialogDriver driver_;
  gui::CommandService commands_{2000};
};

}  // namespace kovra::test
