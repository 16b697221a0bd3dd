#pragma once

#include <QMargins>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QTabWidget;
class QTreeView;

namespace kovra::gui {

class SnapshotListItem;
struct GuiSnapshotLiteRow;

// The details of one snapshot beside a snapshot list: a header (space > date) over the tabs
// Overview (FILES and TOTAL SIZE tiles, then ID, Date, Version and Space), Files and Notes. The
// pane shows the Overview itself; the Files tab's controls are filled by a FilesTabPresenter and
// the note by a NotesPresenter, which the hosting window makes over the controls handed out here.
// Controls carry the object names the windows' tests find them by ("DetailTabs", "OvSnapshotId",
// "FilesTree", "NotesText", ...). Opening the note (the Notes tab's "Open..." menu item, a double
// click on the note or on the help line) is reported through NoteOpenRequested. UI thread only.
class SnapshotDetailsPane : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // Margins around the header and the tabs.
    QMargins Margins{};
    // The total size as number, spacer and unit apart ("OvTotalSizeValue", "OvTotalSizeSpacer",
    // "OvTotalSizeUnit", the unit dimmed) instead of one value "OvTotalSize".
    bool SplitTotalSize = false;
    // The Notes tab ends with the line "Double-click to open | Right-click for menu | F5 Refresh".
    bool NotesHelpLine = false;
  };

  explicit SnapshotDetailsPane(const Options& options, QWidget* parent = nullptr);

  // Header and Overview for `item`, listed in `space` (shown as given); version, file count and
  // total size come from the item until ShowFigures replaces them.
  void ShowSnapshot(const QString& space, const SnapshotListItem& item);
  // The version, file count and total size read from manifest.db for the shown snapshot.
  void ShowFigures(const GuiSnapshotLiteRow& row);
  // Empties the header and the Overview; the Files and Notes tabs belong to their presenters.
  void ClearOverview();

  bool IsNotesTabActive() const;
  QTabWidget* Tabs() const { return tabs_; }
  QWidget* FilesTab() const { return filesTab_; }
  QWidget* NotesTab() const { return notesTab_; }
  QLineEdit* FilesSearchBox() const { return filesSearchBox_; }
  QTreeView* FilesTree() const { return filesTree_; }
  QListView* FilesList() const { return filesList_; }
  QLabel* FilesStatus() const { return filesStatus_; }
  QLabel* FilesListStatus() const { return filesListStatus_; }
  QPlainTextEdit* NotesText() const { return notesText_; }

 signals:
  void NoteOpenRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildOverviewTab();
  QWidget* BuildFilesTab();
  QWidget* BuildNotesTab();
  void SetTotalSize(const QString& text);

  const Options options_;
  QLabel* headerSpace_ = nullptr;
  QLabel* headerSeparator_ = nullptr;
  QLabel* headerDate_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* files_ = nullptr;
  QLabel* totalSize_ = nullptr;
  QLabel* totalSizeSpacer_ = nullptr;
  QLabel* totalSizeUnit_ = nullptr;
  QLabel* snapshotId_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* space_ = nullptr;
  QWidget* filesTab_ = nullptr;
  QLineEdit* filesSearchBox_ = nullptr;
  QTreeView* filesTree_ = nullptr;
  QListView* filesList_ = nullptr;
  QLabel* filesStatus_ = nullptr;
  QLabel* filesListStatus_ = nullptr;
  QWidget* notesTab_ = nullptr;
  QPlainTextEdit* notesText_ = nullptr;
  QLabel* notesHelp_ = nullptr;
};

}  // namespace kovra::gui
