// Long snapshot ids and paths in the three comparison windows are cut at the end with an
// ellipsis, never through a character; the boxes and labels keep the whole text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <functional>
#include <memory>

#include "gui/kit/controls/ElidedComboBox.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/support/DialogDriver.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/windows/treediff/DiffWindow.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

const QChar kEllipsis(0x2026);
// A snapshot id of the length the command line writes, and a path far wider than any window.
const QString kId = QStringLiteral("20261218T042907350Z_0193f0a1b2c3d4e5f60718293a4b5c6d7e");
const QString kPath = QStringLiteral("src/") + QString(12, QLatin1Char('d')).repeated(20) + QStringLiteral("/a.txt");

struct Case {
  const char* window;
  std::function<std::unique_ptr<QWidget>(const QString& folder)> open;
  std::vector<const char*> combos;
  std::vector<const char*> labels;
};

TEST(ComparisonWindowEllipsisTest, CutsLongIdsAndPathsAtTheEndAndKeepsThemWhole) {
  test::TempDir folder;
  test::DialogDriver dialogs;
  const QString root = QString::fromStdString(folder.Path().string());
  const Case cases[] = {
      {"Diff",
       [](const QString& workspace) {
         DiffRequest request;
         request.WorkspaceRoot = workspace;
         request.Left.Kind = QStringLiteral("snapshot");
         request.Left.Space = QStringLiteral("main");
         request.Left.SnapshotId = kId;
         request.Left.RelativePath = kPath;
         request.Right.Kind = QStringLiteral("workspace");
         request.Right.RelativePath = kPath;
         return std::make_unique<DiffWindow>(request, GuiCompositionRoot::CreateDiffWindowComposition());
       },
       {"LeftSnapshotCombo"},
       {"LeftPathText", "RightPathText"}},
      {"Compare Export",
       [](const QString& workspace) {
         CompareExportRequest request;
         request.WorkspaceRoot = workspace;
         request.Left = {CompareExportSide::kNotMaterialized, kPath, "main", kId, false, std::nullopt};
         request.Right = {workspace + "/" + kPath, kPath, {}, {}, false, std::nullopt};
         return std::make_unique<CompareExportWindow>(
             request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
       },
       {"SnapshotIdCombo"},
       {"SnapshotFileText", "WorkspaceFileText"}},
      {"Text comparison",
       [](const QString& workspace) {
         TextDiffRequest request;
         request.Left = {workspace + "/left.txt", kPath, "main", kId, false, std::nullopt};
         request.Right = {workspace + "/right.txt", kPath, {}, {}, false, std::nullopt};
         return std::make_unique<TextDiffWindow>(request,
                                                 GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
       },
       {},
       {"SnapshotFileText", "WorkspaceFileText"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    const std::unique_ptr<QWidget> window = c.open(root);
    window->show();
    for (const char* name : c.combos) {
      SCOPED_TRACE(name);
      auto* combo = qobject_cast<ElidedComboBox*>(window->findChild<QComboBox*>(QString::fromLatin1(name)));
      ASSERT_NE(combo, nullptr);
      EXPECT_EQ(combo->currentText(), kId);
      const QString shown = combo->ShownText();
      ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
      EXPECT_TRUE(kId.startsWith(shown.chopped(1))) << shown.toStdString();
      EXPECT_LT(combo->fontMetrics().horizontalAdvance(shown), combo->width());
    }
    for (const char* name : c.labels) {
      SCOPED_TRACE(name);
      auto* label = qobject_cast<ElidedLabel*>(window->findChild<QLabel*>(QString::fromLatin1(name)));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), kPath);
      const QString shown = label->ShownText();
      ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
      EXPECT_TRUE(kPath.startsWith(shown.chopped(1))) << shown.toStdString();
      EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    }
  }
}

TEST(ComparisonWindowEllipsisTest, AShortIdIsShownWhole) {
  ElidedComboBox combo;
  combo.addItem(QStringLiteral("main"));
  combo.resize(260, 34);
  EXPECT_EQ(combo.ShownText(), QStringLiteral("main"));
}

}  // namespace
}  // namespace kovra::gui
