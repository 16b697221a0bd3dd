#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/run/compare/CompareTargetCombos.h"
#include "gui/run/compare/SnapshotPicker.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/support/Eventually.h"
#include "gui/support/KovraWorkspace.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Picker = SnapshotPicker;
using Target = CompareTargetCombos;

QStringList ItemsOf(const QComboBox& combo) { return Target::Items(&combo); }

// The readers the windows are wired with.
std::shared_ptr<const WorkspaceSnapshotIndexService> PickerIndex() {
  return std::make_shared<const WorkspaceSnapshotIndexService>(ServiceFactory::Paths(), ServiceFactory::ManifestStore());
}

// A fill of both combos, waited for.
void FillBoth(const QString& root, QComboBox* spaces, QComboBox* snapshots, const QString& preferredSpace,
              const QString& preferredSelector, bool skip) {
  bool done = false;
  Picker::PopulateSpacesAndSnapshots(root, spaces, snapshots, preferredSpace, preferredSelector, skip,
                                     PickerIndex(), [&] { done = true; });
  EXPECT_FALSE(done);
  EXPECT_TRUE(test::Eventually([&] { return done; }));
}

// A fill of the snapshot combo for the selected space, waited for.
void FillSnapshots(const QString& root, QComboBox* spaces, QComboBox* snapshots, const QString& preferredSelector,
                   bool skip) {
  bool done = false;
  Picker::PopulateSnapshotsForSelectedSpace(root, spaces, snapshots, preferredSelector, skip, PickerIndex(),
                                            [&] { done = true; });
  EXPECT_FALSE(done);
  EXPECT_TRUE(test::Eventually([&] { return done; }));
}

// main holds two snapshots, dev one; "Dev" exists nowhere.
class SnapshotPickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    workspace_ = new test::KovraWorkspace();
    workspace_->Write("a.txt", "1");
    workspace_->Run({"save", "-m", "one"});
    workspace_->Write("a.txt", "2");
    workspace_->Run({"save", "-m", "two"});
    workspace_->Run({"space", "create", "dev"});
    workspace_->Run({"save", "--space", "dev", "-m", "three"});
    for (const std::string& line : workspace_->Query((workspace_->Path() / ".kovra/store/manifests/manifest.db").string(),
                                                     "SELECT snapshot_id FROM snapshots WHERE space='main' ORDER BY seq DESC")) {
      mainIds_ << QString::fromStdString(line);
    }
  }
  static void TearDownTestSuite() { delete workspace_; }

  QString Root() const { return QString::fromStdString(workspace_->Str()); }

  static inline test::KovraWorkspace* workspace_ = nullptr;
  static inline QStringList mainIds_;
  QComboBox spaces_;
  QComboBox snapshots_;
};

TEST_F(SnapshotPickerTest, SelectsThePreferredSpaceAndSnapshotOrTheFirst) {
  ASSERT_EQ(mainIds_.size(), 2);
  struct Case {
    QString preferredSpace;
    QString preferredSelector;
    QString space;
    QString snapshot;
  };
  const Case cases[] = {
      {"main", mainIds_[1], "main", mainIds_[1]},
      {"main", "@" + mainIds_[1], "main", mainIds_[1]},
      {"main", "nope", "main", mainIds_[0]},
      {"main", "", "main", mainIds_[0]},
      {"Main", "", "dev", ""},
      {"missing", "", "dev", ""},
      {"", mainIds_[1], "dev", ""},
  };
  for (const Case& c : cases) {
    QSignalSpy spaceChanges(&spaces_, &QComboBox::currentIndexChanged);
    FillBoth(Root(), &spaces_, &snapshots_, c.preferredSpace, c.preferredSelector, true);
    // The fill itself is silent: the window refreshes once, when it is told the fill is done.
    EXPECT_EQ(spaceChanges.count(), 0);
    EXPECT_EQ(ItemsOf(spaces_), (QStringList{"dev", "main"}));
    EXPECT_EQ(spaces_.currentText(), c.space) << c.preferredSpace.toStdString();
    for (const bool again : {false, true}) {
      if (again) FillSnapshots(Root(), &spaces_, &snapshots_, c.preferredSelector, true);
      if (c.space == "main") {
        EXPECT_EQ(ItemsOf(snapshots_), mainIds_);
        EXPECT_EQ(snapshots_.currentText(), c.snapshot) << c.preferredSelector.toStdString();
      } else {
        EXPECT_EQ(snapshots_.count(), 1);
        EXPECT_EQ(snapshots_.currentIndex(), 0);
      }
    }
  }
}

TEST_F(SnapshotPickerTest, LeavesCombosAloneWithoutAWorkspaceAndEmptiesThemWithoutSpaces) {
  Target::SetDropdownsToWorkspace(&spaces_, &snapshots_);
  FillBoth("  ", &spaces_, &snapshots_, "main", "@0", true);
  FillSnapshots("", &spaces_, &snapshots_, "@0", true);
  EXPECT_EQ(ItemsOf(spaces_), QStringList{"-"});
  EXPECT_EQ(ItemsOf(snapshots_), QStringList{"-"});

  test::TempDir plain;
  FillBoth(QString::fromStdString(plain.Str()), &spaces_, &snapshots_, "main", "@0", false);
  EXPECT_EQ(spaces_.count(), 0);
  EXPECT_EQ(spaces_.currentIndex(), -1);
  FillSnapshots(QString::fromStdString(plain.Str()), &spaces_, &snapshots_, "@0", false);
  EXPECT_EQ(snapshots_.count(), 0);
  EXPECT_EQ(snapshots_.currentIndex(), -1);

  // Without the skip flag a blank workspace lists nothing, which empties the combos.
  Target::SetDropdownsToWorkspace(&spaces_, &snapshots_);
  FillBoth("", &spaces_, &snapshots_, "main", "", false);
  EXPECT_EQ(spaces_.count(), 0);
}

TEST_F(SnapshotPickerTest, SwitchesBetweenTheWorkingFolderAndTheSnapshotState) {
  QWidget window;
  auto* spaces = new QComboBox(&window);
  auto* snapshots = new QComboBox(&window);
  snapshots->move(0, 40);
  window.resize(200, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const Qt::FocusPolicy normalFocus = QComboBox().focusPolicy();

  Target::SetDropdownsToWorkspace(spaces, snapshots);
  for (QComboBox* combo : {spaces, snapshots}) {
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(ItemsOf(*combo), QStringList{"-"});
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);
  }
  // A click reaches the window, not the inert combo, so no list opens.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spaces->geometry().center());
  EXPECT_FALSE(spaces->view()->isVisible());

  Target::SetDropdownsToSnapshotEnabled(spaces, snapshots, Target::kWorkspacePlaceholder);
  for (QComboBox* combo : {spaces, snapshots}) {
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->focusPolicy(), normalFocus);
    EXPECT_FALSE(combo->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  FillBoth(Root(), spaces, snapshots, "main", "@" + mainIds_[1], true);
  Target::SetDropdownsToSnapshotEnabled(spaces, snapshots, "-");
  EXPECT_EQ(spaces->currentText(), "main");
  EXPECT_EQ(snapshots->currentText(), mainIds_[1]);
  EXPECT_EQ(snapshots->count(), 2);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spaces->geometry().center());
  EXPECT_TRUE(spaces->view()->isVisible());
  spaces->hidePopup();
}

TEST_F(SnapshotPickerTest, OnlyTheNewestWantedFillOfLivingCombosApplies) {
  int firstDone = 0;
  int lastDone = 0;
  struct Case {
    std::string name;
    std::function<void()> between;
    int lastDone;
    QStringList spaces;
    QString space;
  };
  const Case cases[] = {
      // A newer fill supersedes the older one, which then neither fills nor reports.
      {"a newer fill",
       [&] { Picker::PopulateSpacesAndSnapshots(Root(), &spaces_, &snapshots_, "dev", "", true, PickerIndex(), [&] { ++lastDone; }); },
       1, {"dev", "main"}, "dev"},
      // The window went back to the working folder while the read ran.
      {"the working folder chosen", [&] { Target::SetDropdownsToWorkspace(&spaces_, &snapshots_); }, 0, {"-"}, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firstDone = lastDone = 0;
    Target::SetDropdownsToSnapshotEnabled(&spaces_, &snapshots_, Target::kWorkspacePlaceholder);
    Picker::PopulateSpacesAndSnapshots(Root(), &spaces_, &snapshots_, "main", "", true, PickerIndex(), [&] { ++firstDone; });
    c.between();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(lastDone, c.lastDone);
    EXPECT_EQ(ItemsOf(spaces_), c.spaces);
    EXPECT_EQ(spaces_.currentText(), c.space);
  }

  // Combos that are gone by the time the read ends are left alone.
  int doneOfGone = 0;
  auto* spaces = new QComboBox();
  auto* snapshots = new QComboBox();
  Picker::PopulateSpacesAndSnapshots(Root(), spaces, snapshots, "main", "", true, PickerIndex(), [&] { ++doneOfGone; });
  delete spaces;
  delete snapshots;
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(doneOfGone, 0);
}

TEST(CompareTargetUiHelperTest, AnswersMembershipOrdinally) {
  EXPECT_TRUE(Target::ComboItemsContain({"a", "B"}, "B"));
  EXPECT_FALSE(Target::ComboItemsContain({"a", "B"}, "b"));
  EXPECT_FALSE(Target::ComboItemsContain({}, ""));
  EXPECT_TRUE(Target::IsWorkspacePlaceholder({"-"}, "-"));
  EXPECT_FALSE(Target::IsWorkspacePlaceholder({"-", "-"}, "-"));
  EXPECT_FALSE(Target::IsWorkspacePlaceholder({"main"}, "-"));
  EXPECT_FALSE(Target::IsWorkspacePlaceholder({}, "-"));
}

}  // namespace
}  // namespace kovra::gui
