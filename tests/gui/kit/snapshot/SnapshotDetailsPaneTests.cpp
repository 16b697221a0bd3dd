#include "gui/kit/snapshot/SnapshotDetailsPane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QListView>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/read/repository/GuiManifestRows.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/support/DoubleClick.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QString PaneText(const SnapshotDetailsPane& pane, const char* name) {
  const auto* label = pane.findChild<QLabel*>(QString::fromLatin1(name));
  return label == nullptr ? QStringLiteral("<missing>") : label->text();
}

TEST(SnapshotDetailsPaneTest, ShowsTheSnapshotThenTheReadFiguresThenNothingInEitherSizeForm) {
  const SnapshotListItem item("main", "20261218T042907350Z_0193c0de-0000-7000-8000-000000000001", 7, 0, "v1", 1234,
                              1536);
  GuiSnapshotLiteRow read;
  read.Version = "v2";
  read.FileCount = 5;
  read.TotalBytes = 5LL << 30;
  struct Case {
    bool split;
    std::vector<std::pair<const char*, QString>> sizeShown;
    std::vector<std::pair<const char*, QString>> sizeRead;
  };
  const Case cases[] = {
      {false, {{"OvTotalSize", "1.5 KB"}}, {{"OvTotalSize", "5.0 GB"}}},
      {true,
       {{"OvTotalSizeValue", "1.5"}, {"OvTotalSizeSpacer", " "}, {"OvTotalSizeUnit", "KB"}},
       {{"OvTotalSizeValue", "5.0"}, {"OvTotalSizeSpacer", " "}, {"OvTotalSizeUnit", "GB"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    SnapshotDetailsPane pane({.SplitTotalSize = c.split});
    EXPECT_EQ(pane.findChild<QLabel*>(c.split ? "OvTotalSize" : "OvTotalSizeValue"), nullptr);
    pane.ShowSnapshot(QStringLiteral("main"), item);
    EXPECT_EQ(PaneText(pane, "DetailHeaderSpace"), "main");
    EXPECT_EQ(PaneText(pane, "DetailHeaderSeparator"), ">");
    EXPECT_EQ(PaneText(pane, "DetailHeaderDate"), item.DateText());
    EXPECT_EQ(PaneText(pane, "OvSnapshotId"), QString::fromStdString(item.SnapshotId()));
    EXPECT_EQ(PaneText(pane, "OvDate"), item.DateText());
    EXPECT_EQ(PaneText(pane, "OvVersion"), "v1");
    EXPECT_EQ(PaneText(pane, "OvSpace"), "main");
    EXPECT_EQ(PaneText(pane, "OvFiles"), OverviewFigures::FormatCount(1234));
    for (const auto& [name, text] : c.sizeShown) EXPECT_EQ(PaneText(pane, name), text) << name;

    pane.ShowFigures(read);
    EXPECT_EQ(PaneText(pane, "OvVersion"), "v2");
    EXPECT_EQ(PaneText(pane, "OvFiles"), "5");
    for (const auto& [name, text] : c.sizeRead) EXPECT_EQ(PaneText(pane, name), text) << name;
    EXPECT_EQ(PaneText(pane, "OvSnapshotId"), QString::fromStdString(item.SnapshotId()));

    pane.ClearOverview();
    for (const char* name : {"DetailHeaderSpace", "DetailHeaderSeparator", "DetailHeaderDate", "OvSnapshotId",
                             "OvDate", "OvVersion", "OvSpace", "OvFiles"}) {
      EXPECT_EQ(PaneText(pane, name), "") << name;
    }
    for (const auto& [name, text] : c.sizeRead) EXPECT_EQ(PaneText(pane, name), "") << name;
  }
}

TEST(SnapshotDetailsPaneTest, ALongIdAndDateEndInAnEllipsisWhileTheirTextStaysWhole) {
  SnapshotDetailsPane pane({});
  const SnapshotListItem item("main", std::string(300, 'a'), 1, 0, "v", 0, 0);
  pane.resize(420, 500);
  pane.show();
  pane.ShowSnapshot(QStringLiteral("main"), item);
  for (const char* name : {"OvSnapshotId", "DetailHeaderDate", "FilesStatus"}) {
    EXPECT_NE(pane.findChild<ElidedLabel*>(name), nullptr) << name;
  }
  auto* id = pane.findChild<ElidedLabel*>("OvSnapshotId");
  EXPECT_EQ(id->text(), QString(300, u'a'));
  EXPECT_TRUE(id->ShownText().endsWith(QChar(0x2026)));
  EXPECT_LE(pane.width(), 420);
}

TEST(SnapshotDetailsPaneTest, EveryWayToOpenTheNoteIsReportedOnce) {
  enum class Way { Menu, DoubleClickNote, DoubleClickHelp };
  struct Case {
    Way way;
    bool helpLine;
  };
  for (const Case c : {Case{Way::Menu, false}, Case{Way::DoubleClickNote, false}, Case{Way::DoubleClickNote, true},
                       Case{Way::DoubleClickHelp, true}}) {
    SCOPED_TRACE(static_cast<int>(c.way));
    SnapshotDetailsPane pane({.NotesHelpLine = c.helpLine});
    pane.Tabs()->setCurrentWidget(pane.NotesTab());
    pane.show();
    EXPECT_TRUE(pane.IsNotesTabActive());
    EXPECT_EQ(pane.findChild<QLabel*>("NotesHelp") != nullptr, c.helpLine);
    QSignalSpy opened(&pane, &SnapshotDetailsPane::NoteOpenRequested);
    switch (c.way) {
      case Way::Menu:
        ASSERT_EQ(pane.NotesTab()->actions().size(), 1);
        EXPECT_EQ(pane.NotesTab()->actions().front()->text(), "Open...");
        pane.NotesTab()->actions().front()->trigger();
        break;
      case Way::DoubleClickNote:
        test::DoubleClick(pane.NotesText()->viewport());
        break;
      case Way::DoubleClickHelp:
        test::DoubleClick(pane.findChild<QLabel*>("NotesHelp"));
        break;
    }
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(pane.NotesText()->isReadOnly());
  }
}

TEST(SnapshotDetailsPaneTest, TheFilesSplitterKeepsBothSidesAtLeast140Wide) {
  SnapshotDetailsPane pane({});
  auto* splitter = qobject_cast<QSplitter*>(pane.FilesTree()->parentWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_FALSE(splitter->childrenCollapsible());
  EXPECT_EQ(pane.FilesTree()->minimumWidth(), 140);
  EXPECT_EQ(pane.FilesList()->minimumWidth(), 140);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
