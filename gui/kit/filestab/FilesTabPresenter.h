#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_set>

#include "gui/common/AsyncCtsGuard.h"
#include "gui/kit/filestab/FilesTabComparisonRequest.h"
#include "gui/kit/filestab/FileListEntryView.h"
#include "gui/kit/filestab/OpenRequest.h"
#include "gui/kit/filestab/ScopedSaveRequest.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QTabWidget;
class QTreeView;
class QWidget;

namespace kovra::gui {

class FileListModel;
class ManifestDirectoryNode;
class ManifestTreeModel;
class SnapshotListItem;
class SnapshotTreeReader;

// Drives a Files tab over the host's controls: the folder tree of one snapshot (its root's
// sub-folders read with the snapshot, every other folder when it is first expanded), the files
// and links of the primary selected folder in the list (decoded in batches of 256, filtered by
// the search box after a 160 ms pause in typing), and the context menus of both, whose items
// raise the request signals below for the host to serve. Everything is read from manifest.db
// through the read-only store on the thread pool; each result is applied on the UI thread only
// while the snapshot and the list load that asked for it are still current, so a newer selection,
// Cancel or Clear drops older results. Repository names stay byte-exact; a name that is not one
// path segment never becomes part of a path. The host keeps the controls alive as long as the
// presenter and calls Dispose (or destroys it) before they go. UI thread only; no exception
// leaves a handler.
class FilesTabPresenter : public QObject {
  Q_OBJECT

 public:
  static constexpr int kListBatchSize = 256;
  static constexpr int kSearchDebounceMs = 160;

  // Sets its own models on the tree and the list and replaces their context menus. Throws
  // ArgumentNullError naming the first missing argument ("tabs", "filesTab", "tree",
  // "searchBox", "list", "status", "listStatus", "store").
  FilesTabPresenter(QTabWidget* tabs, QWidget* filesTab, QTreeView* tree, QLineEdit* searchBox,
                    QListView* list, QLabel* status, QLabel* listStatus,
                    std::shared_ptr<const SqliteGuiManifestStore> store, QObject* parent = nullptr);
  ~FilesTabPresenter() override;

  // The tab control shows the Files tab.
  bool IsActive() const;
  // Nothing at all while the Files tab is not shown; a blank workspace or no snapshot clears the
  // tab; otherwise loads that snapshot (space blank as "main").
  void UpdateFromSelectionIfVisible(const QString& workspace, const SnapshotListItem* primary);
  // Loads the snapshot's tree, replacing any older load. The snapshot already shown (same
  // folder, space and sequence number) is kept as it is while its loads can still run; after
  // Cancel it is read again, so the tab never stays without folder and list loads.
  void Update(const QString& workspace, const QString& space, std::int64_t seq,
              const QString& snapshotId);
  // Stops every load and the search debounce; what is shown stays.
  void Cancel();
  // Cancel, then forgets the snapshot and empties the tree, the list, both status lines and the
  // caches.
  void Clear();
  // Empties the search box without a search tick: the next listing shows every name.
  void ResetSearch();
  // Cancel, then detaches from the controls; later calls do nothing. Run by the destructor.
  void Dispose();

  // Starts expanding a folder's children (the tree's expansion does this itself).
  void EnsureChildrenLoaded(ManifestDirectoryNode& folder);

  // Targets of the menus: the smallest set of selected folders that covers every selected
  // folder, the primary first (false unless the tab is shown and some folder is selected), and
  // the selected list entries in selection order.
  bool TryGetSelectedTreeOpenTargets(QList<OpenRequest>& targets);
  bool TryGetSelectedListOpenTargets(QList<OpenRequest>& targets) const;
  // The loaded working folder, space and snapshot id; false when one of them is blank.
  bool TryGetLoadedSnapshotContext(QString& workspace, QString& space, QString& snapshotId) const;
  // The primary selected folder, null when none.
  const ManifestDirectoryNode* PrimaryFolder() const { return primary_; }

  ManifestTreeModel& TreeModel() const { return *treeModel_; }
  FileListModel& ListModel() const { return *listModel_; }
  QMenu& TreeMenu() const { return *treeMenu_; }
  QMenu& ListMenu() const { return *listMenu_; }

  // Blank or white-space search text matches every name; otherwise the trimmed text occurs in
  // the name, case ignored.
  static bool MatchesSearch(const QString& name, const QString& searchText);
  // "Loading... 3/1,500 items" and the like, counts grouped in the current locale.
  static QString FormatListStatus(bool loading, int shown, int total);
  // Leading and trailing "/" removed; "\" is an ordinary character of a name and stays.
  static QString NormalizeRelativePathKey(const QString& path);
  // `path` is `ancestor` or lies below it ("" is the root, which holds everything).
  static bool IsAncestorOrSame(const QString& ancestor, const QString& path, bool caseSensitive);

 signals:
  // The requests of the menus; a host leaves those it cannot serve unconnected. A handler runs
  // synchronously (it may open modal dialogs).
  void OpenRequested(const kovra::gui::OpenRequest& request);
  void OpenManyRequested(const QList<kovra::gui::OpenRequest>& requests);
  void RestoreRequested(const kovra::gui::OpenRequest& request);
  void RestoreManyRequested(const QList<kovra::gui::OpenRequest>& requests);
  void ValidateRequested(const kovra::gui::OpenRequest& request);
  void ValidateManyRequested(const QList<kovra::gui::OpenRequest>& requests);
  void ScopedSaveRequested(const kovra::gui::ScopedSaveRequest& request);
  // Diff, Compare Text or Compare Export of one entry of the loaded snapshot against the working
  // folder; raised only with a loaded snapshot and one target (the first selected folder of the
  // tree, or the one selected entry of the list).
  void ComparisonRequested(const kovra::gui::FilesTabComparisonRequest& request);

  // A snapshot load was applied: the tree shows its root, selected, with the root's files loading
  // into the list; or "(tree not available)".
  void SnapshotShown();
  // A folder's children were applied to the tree.
  void FolderChildrenShown();
  // A list load finished (the list and its count line are final until the next search).
  void ListShown();
  // The list was filtered again after the search text changed.
  void SearchApplied();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ListState;
  enum class RequestKind { Open, Restore, Validate };

  // Cancels the snapshot's loads and starts a new operation: its version and token.
  std::pair<std::uint64_t, std::stop_token> BeginSnapshotOperations();
  void CancelSnapshotOperations();
  void ApplySnapshotNotAvailable();

  void LoadDirectoryList(const ManifestDirectoryNode& folder);
  void RebuildEntries();
  void SetListStatus(bool loading, int shown, int total);
  void OnSearchTextChanged(const QString& text);
  void OnSearchTick();

  void OnTreeSelectionChanged();
  void SyncTreeSelectionFromControl(bool loadList);
  void SetTreeSelectionToSingle(ManifestDirectoryNode& folder, bool loadList);
  void ClearTreeSelection();
  void ResetTreeSelectionState();
  void EnsureTreeSelectionInitialized();
  QList<ManifestDirectoryNode*> GetNormalizedTreeSelection() const;
  bool OnTreeRightPress(const QPoint& at);
  bool OnListRightPress(const QPoint& at);
  void BuildMenus();

  void RunTreeRequest(RequestKind kind);
  void RunListRequest(RequestKind kind);
  void RunTreeScopedSave(bool isFull);
  void RunListScopedSave(bool isFull);
  void RaiseScopedSave(bool isFull, const QList<OpenRequest>& targets);
  void RunTreeComparison(const QString& title, FilesTabComparisonRequest::Kind kind);
  void RunListComparison(const QString& title, const QString& severalMessage, FilesTabComparisonRequest::Kind kind);
  // Asks for the comparison on the loaded snapshot's context, its status going to the list's count line.
  void RaiseComparison(const QString& title, FilesTabComparisonRequest::Kind kind, const QString& relativePath, bool isFolder);
  bool Raise(RequestKind kind, const QList<OpenRequest>& targets);
  bool HasHandler(RequestKind kind, bool many) const;
  void Inform(const QString& title, const QString& message) const;
  // Runs a menu item's work; a failure of a handler ends it without reaching Qt.
  void Guarded(const std::function<void()>& work);

  QPointer<QTabWidget> tabs_;
  QPointer<QWidget> filesTab_;
  QPointer<QTreeView> tree_;
  QPointer<QLineEdit> searchBox_;
  QPointer<QListView> list_;
  QPointer<QLabel> status_;
  QPointer<QLabel> listStatus_;
  std::shared_ptr<const SqliteGuiManifestStore> store_;
  std::shared_ptr<SnapshotTreeReader> reader_;
  ManifestTreeModel* treeModel_ = nullptr;
  FileListModel* listModel_ = nullptr;
  QMenu* treeMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QTimer searchDebounce_;
  bool disposed_ = false;

  // The loaded snapshot.
  QString loadedWorkspace_;
  QString loadedSpace_;
  QString loadedSnapshotId_;
  std::int64_t loadedSeq_ = 0;
  bool loadedCaseSensitive_ = false;

  // The snapshot operation: everything that belongs to the loaded snapshot runs under it.
  std::optional<std::stop_source> operation_;
  std::atomic<std::uint64_t> operationVersion_{0};
  // The latest tree load and the latest list load; each new one stops the one before.
  AsyncCtsGuard treeLoad_;
  AsyncCtsGuard listLoad_;
  std::unordered_set<const ManifestDirectoryNode*> loadingFolders_;

  // The file list of the primary folder.
  std::shared_ptr<ListState> listState_;
  std::atomic<std::uint64_t> listLoadCounter_{0};
  bool listLoading_ = false;
  bool rebuildPending_ = false;
  int total_ = 0;
  QString searchText_;

  // The tree's selection: the primary folder first.
  ManifestDirectoryNode* primary_ = nullptr;
  QList<ManifestDirectoryNode*> orderedSelection_;
  std::unordered_set<const ManifestDirectoryNode*> selectionSet_;
  bool selectionSuppressed_ = false;
};

}  // namespace kovra::gui
