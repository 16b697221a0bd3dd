// The notes preview on its own editor, reading notes of a workspace made by the real kovra.
#include "gui/kit/snapshot/NotesPresenter.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QThreadPool>

#include "gui/read/repository/SnapshotListItem.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(NotesPresenterTest, ResolvesTheSpaceFromTheChooserThenTheStateThenMain) {
  const std::tuple<QString, QString, QString> cases[] = {
      {" dev ", "other", "dev"}, {"", " dev ", "dev"}, {" ", "\t", "main"}, {"", "", "main"},
  };
  for (const auto& [space, fallback, resolved] : cases) {
    EXPECT_EQ(NotesPresenter::ResolveSpace(space, fallback), resolved) << space.toStdString();
  }
}

TEST(NotesPresenterTest, ReadsTheNoteOfTheResolvedSpaceWithFixedSelectionColours) {
  test::KovraWorkspace ws;
  ws.Write("a.txt", "one");
  ws.Run({"space", "create", "dev"});
  ws.Run({"save", "--space", "dev", "-m", "dev note"});
  const std::string id =
      ws.Query(ws.Str() + "/.kovra/store/manifests/manifest.db", "select snapshot_id from snapshots").at(0);
  const SnapshotListItem item("dev", id, 1, 0, "1", 1, 1);

  KovraGuiPathService paths;
  QPlainTextEdit editor;
  NotesPresenter presenter(editor, std::make_shared<SnapshotNotesService>(paths));
  QSignalSpy shown(&presenter, &NotesPresenter::NoteShown);
  const QString workspace = QString::fromStdString(ws.Str());

  // No chooser text: the state's space.
  presenter.UpdateFromSelection(" " + workspace + " ", "", "dev", &item);
  ASSERT_TRUE(test::WaitForNext(shown));
  EXPECT_EQ(editor.toPlainText().trimmed(), "dev note");

  // A space without that snapshot: no note, an empty editor.
  presenter.UpdateFromSelection(workspace, "", "", &item);
  ASSERT_TRUE(test::WaitForNext(shown));
  EXPECT_EQ(editor.toPlainText(), "");

  // A name that cannot be a folder shows the read error in the editor.
  presenter.UpdateFromSelection(workspace, "../dev", "", &item);
  ASSERT_TRUE(test::WaitForNext(shown));
  EXPECT_TRUE(editor.toPlainText().startsWith("(failed to read note.md: ")) << editor.toPlainText().toStdString();

  // A pending read that is cancelled shows nothing.
  shown.clear();
  editor.setPlainText("kept");
  presenter.UpdateFromSelection(workspace, "dev", "", &item);
  presenter.Cancel();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.count(), 0);
  EXPECT_EQ(editor.toPlainText(), "kept");

  editor.ensurePolished();
  EXPECT_EQ(editor.palette().color(QPalette::Highlight), QColor("#0D1630"));
  EXPECT_EQ(editor.palette().color(QPalette::HighlightedText), QColor("#E6E8EB"));
}

}  // namespace
}  // namespace kovra::gui
