/*
 * Shows the folders of one snapshot in a tree and the files of the chosen folder in a list, with a
 * name search and context menus whose choices leave as signals. Update reads the root on a worker;
 * its result fills the tree and selects the root, and a new primary folder starts
 * LoadDirectoryList, which delivers entries in batches. Stop tokens end old work, while
 * operationVersion_ and listLoadCounter_ let late results be recognised and dropped before they
 * touch a widget. The selection keeps raw pointers to nodes that treeModel_ owns, so tree and
 * selection are reset together.
 */
#include "gui/kit/filestab/FilesTabPresenter.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeView>

#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/filestab/FileListEntryDelegate.h"
#include "gui/kit/filestab/FileListModel.h"
#include "gui/kit/filestab/ManifestTreeModel.h"
#include "gui/kit/filestab/SnapshotTreeReader.h"
#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

// The entries of the selected folder read so far: filled by the decoding thread, read by the
// UI thread's search rebuild.
struct FilesTabPresenter::ListState {
  // Guards Master. It is held just long enough to append, copy or clear, never while filtering or
  // decoding.
  std::mutex Lock;
  // Unfiltered files and symlinks in payload order; the search filters a copy, so clearing the
  // search brings the hidden rows back without another read. The worker shares ownership of this
  // state, so it stays valid even if the presenter goes first.
  QList<FileListEntryView> Master;
};

namespace {

template <typename T>
void RequireArgument(const T* value, const char* name) {
  // The name lands in the message: a null store gives "The Files tab needs its store."
  if (value == nullptr) {
    throw ArgumentNullError(std::string("The Files tab needs its ") + name + ".", name);
  }
}

// An exception_ptr cannot be inspected directly, so the error is rethrown and sorted by the catch
// clauses. The pointer must not be null, because rethrowing a null one is undefined.
bool IsCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The snapshot's root row and the root's sub-folders, read together on a worker thread.
struct SnapshotRead {
  // Empty when the store has no root row for the snapshot; Root and Children then stay null and
  // must not be touched.
  std::optional<GuiSnapshotTreeRootRow> Row;
  std::shared_ptr<ManifestDirectoryNode> Root;
  std::shared_ptr<ManifestDirectoryNode::Children> Children;
};

}  // namespace

FilesTabPresenter::FilesTabPresenter(QTabWidget* tabs, QWidget* filesTab, QTreeView* tree,
                                     QLineEdit* searchBox, QListView* list, QLabel* status,
                                     QLabel* listStatus,
                                     std::shared_ptr<const SqliteGuiManifestStore> store,
                                     QObject* parent)
    : QObject(parent), listState_(std::make_shared<ListState>()) {
  // Every argument is checked before the first member is assigned or signal connected, so a throw
  // here leaves the widgets as they were.
  RequireArgument(tabs, "tabs");
  RequireArgument(filesTab, "filesTab");
  RequireArgument(tree, "tree");
  RequireArgument(searchBox, "searchBox");
  RequireArgument(list, "list");
  RequireArgument(status, "status");
  RequireArgument(listStatus, "listStatus");
  RequireArgument(store.get(), "store");
  tabs_ = tabs;
  filesTab_ = filesTab;
  tree_ = tree;
  searchBox_ = searchBox;
  list_ = list;
  status_ = status;
  listStatus_ = listStatus;
  store_ = std::move(store);
  // Built from the member, since the parameter has just been moved from.
  reader_ = std::make_shared<SnapshotTreeReader>(store_);

  treeModel_ = new ManifestTreeModel(this);
  tree->setModel(treeModel_);
  // A delegate of this type that is already on the tree is kept, with whatever colours it was
  // given.
  if (qobject_cast<SelectionRoleItemDelegate*>(tree->itemDelegate()) == nullptr) {
    // The Files tab marks its folders in the side navigation's colours, its secondary folders in
    // the subtle selection colour.
    tree->setItemDelegate(new SelectionRoleItemDelegate(
        tree, {"KovraSideNavHoverBrush", "KovraSideNavHoverForegroundBrush", "KovraSecondarySubtleSelectionBrush",
               "KovraTextFaintBrush"}));
  }
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would stay on the old one and never fire.
  connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnTreeSelectionChanged(); });
  // Sub-folders are read when a folder is first opened. Placeholder rows stand for children not
  // read yet and have nothing to load.
  connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    ManifestDirectoryNode* folder = treeModel_->NodeAt(index);
    if (folder != nullptr && !folder->IsPlaceholder()) EnsureChildrenLoaded(*folder);
  });
  listModel_ = new FileListModel(this);
  list->setModel(listModel_);
  list->setItemDelegate(new FileListEntryDelegate(list));
  // Equal rows: the list lays out thousands of entries without measuring each.
  list->setUniformItemSizes(true);

  connect(searchBox, &QLineEdit::textChanged, this, [this](const QString& text) { OnSearchTextChanged(text); });
  // The timer repeats, so OnSearchTick has to stop it; otherwise the list would be rebuilt every
  // kSearchDebounceMs.
  searchDebounce_.setSingleShot(false);
  searchDebounce_.setInterval(kSearchDebounceMs);
  connect(&searchDebounce_, &QTimer::timeout, this, [this] { OnSearchTick(); });

  // Runs after tree_ and list_ are assigned, because they become the parents of the two menus.
  BuildMenus();
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{tree, list}) {
    for (QAction* action : view->actions()) view->removeAction(action);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Item views receive their mouse events on the viewport, not on the view itself, so the filter
    // goes there and eventFilter compares against the viewports.
    view->viewport()->installEventFilter(this);
  }
  // The keyboard's menu key: the mouse's right press opens the menus itself (eventFilter).
  connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
    const QModelIndex current = tree_->currentIndex();
    if (IsActive() && treeModel_->NodeAt(current) != nullptr && !treeModel_->NodeAt(current)->IsPlaceholder()) {
      treeMenu_->popup(tree_->viewport()->mapToGlobal(tree_->visualRect(current).center()));
    }
  });
  connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
    const QModelIndex current = list_->currentIndex();
    if (IsActive() && listModel_->EntryAt(current.row()) != nullptr) {
      listMenu_->popup(list_->viewport()->mapToGlobal(list_->visualRect(current).center()));
    }
  });
}

FilesTabPresenter::~FilesTabPresenter() { Dispose(); }

// The gate for updates, open targets and menus: true while the Files tab is the current tab and
// the presenter is not disposed.
bool FilesTabPresenter::IsActive() const {
  return !disposed_ && tabs_ && filesTab_ && tabs_->currentWidget() == filesTab_;
}

// While another tab is in front nothing is read or cleared, so the host has to call this again
// once the Files tab is shown. With no primary snapshot or a blank workspace the tab is emptied
// instead of keeping the last tree.
void FilesTabPresenter::UpdateFromSelectionIfVisible(const QString& workspace,
                                                     const SnapshotListItem* primary) {
  if (!IsActive()) return;
  const QString trimmed = workspace.trimmed();
  if (primary == nullptr || trimmed.isEmpty()) {
    Clear();
    return;
  }
  QString space = QString::fromStdString(primary->Space()).trimmed();
  if (space.isEmpty()) space = QStringLiteral("main");
  Update(trimmed, space, primary->Seq(), QString::fromStdString(primary->SnapshotId()));
}

void FilesTabPresenter::Update(const QString& workspaceIn, const QString& spaceIn, std::int64_t seq,
                               const QString& snapshotId) {
  // Stops at once after Dispose, so that no new read can start for widgets that are already
  // disconnected.
  if (disposed_) return;
  const std::stop_token treeToken = treeLoad_.Restart();
  const QString workspace = workspaceIn.trimmed();
  QString space = spaceIn.trimmed();
  if (space.isEmpty()) space = QStringLiteral("main");
  // Sequence numbers start at 1 here. Clear leaves loadedSeq_ at 0, so an emptied tab can never
  // pass for a loaded snapshot in the test below.
  if (workspace.isEmpty() || seq < 1) {
    Clear();
    return;
  }
  // Asking again for the snapshot on show keeps the tree, its expansion and its selection. The
  // root test fails while another snapshot is loading, and operation_ is empty after Cancel; in
  // both cases the snapshot is read afresh.
  if (loadedWorkspace_ == workspace && loadedSpace_ == space && loadedSeq_ == seq &&
      treeModel_->Root() != nullptr && operation_) {
    return;
  }
  // From here on, results of the previous snapshot fail their version test and are dropped.
  const auto [version, operationToken] = BeginSnapshotOperations();

  // The loading step: the old tree and list go at once.
  ClearTreeSelection();
  treeModel_->SetRoot(nullptr);
  // primary_, orderedSelection_ and selectionSet_ point into the tree just removed, so they are
  // emptied before control returns to the event loop.
  ResetTreeSelectionState();
  listModel_->Clear();
  list_->selectionModel()->clear();
  status_->setText(QStringLiteral("Loading: ") + snapshotId);
  listStatus_->clear();
  reader_->Clear();

  // The first function runs on a worker and captures copies and shared pointers instead of the
  // presenter; the second and third take its result or its exception and are the ones that touch
  // the widgets.
  BackgroundRead::Start(
      this,
      [store = store_, reader = reader_, ws = workspace.toStdString(), seq, treeToken,
       operationToken] {
        // Two reasons to stop: treeToken ends with this tree load, operationToken with the whole
        // snapshot operation, which folder and list reads also watch.
        const auto stopped = [&] { return treeToken.stop_requested() || operationToken.stop_requested(); };
        SnapshotRead read;
        read.Row = store->TryGetSnapshotTreeRoot(ws, seq);
        if (stopped()) throw OperationCanceledError();
        if (!read.Row) return read;
        read.Root = ManifestDirectoryNode::CreateRoot(QString::fromStdString(read.Row->RootTreeHash));
        // LoadChildDirectories takes a single token, so both are merged into one source that stops
        // as soon as either does. It is declared before the two callbacks that refer to it, so
        // they are unregistered before it is destroyed.
        std::stop_source both;
        if (stopped()) both.request_stop();
        std::stop_callback onTree(treeToken, [&both] { both.request_stop(); });
        std::stop_callback onOperation(operationToken, [&both] { both.request_stop(); });
        read.Children = std::make_shared<ManifestDirectoryNode::Children>(
            reader->LoadChildDirectories(ws, *read.Root, both.get_token()));
        return read;
      },
      [this, version, treeToken, workspace, space, seq, snapshotId](SnapshotRead read) {
        // A newer Update, a Clear or a Cancel may have run while the worker was reading; each
        // raises operationVersion_, so this result would belong to a snapshot no longer wanted.
        if (disposed_ || version != operationVersion_.load() || treeToken.stop_requested()) return;
        if (!read.Row) {
          ApplySnapshotNotAvailable();
          return;
        }
        // Set before the tree is expanded and the root selected, because EnsureChildrenLoaded and
        // LoadDirectoryList both read these fields and do nothing when the workspace is empty.
        loadedWorkspace_ = workspace;
        loadedSpace_ = space;
        loadedSnapshotId_ = snapshotId;
        loadedSeq_ = seq;
        loadedCaseSensitive_ = read.Row->CaseSensitive;
        // The model gets a node of its own with the same name, path and hash; the worker's node
        // served only for the read.
        auto root = std::make_unique<ManifestDirectoryNode>(read.Root->Name, read.Root->RelativePath(),
                                                            read.Root->TreeHash());
        // Taken before the move: moving a unique_ptr hands over ownership but leaves the node at
        // its address, so the reference stays good while the model keeps it.
        ManifestDirectoryNode& rootNode = *root;
        treeModel_->SetRoot(std::move(root));
        // The children go in before expand, whose signal calls EnsureChildrenLoaded; finding them
        // in place, it starts no second read.
        treeModel_->SetLoadedChildren(rootNode, std::move(*read.Children));
        tree_->expand(treeModel_->IndexOf(&rootNode));
        // The tab opens on the root, as if it had been clicked: its files are listed at once.
        SetTreeSelectionToSingle(rootNode, true);
        emit SnapshotShown();
      },
      [this, version, treeToken](std::exception_ptr error) {
        if (IsCancellation(error)) return;
        // The store reports no errors; anything else reads as a tree that cannot be shown.
        if (disposed_ || version != operationVersion_.load() || treeToken.stop_requested()) return;
        ApplySnapshotNotAvailable();
      });
}

void FilesTabPresenter::ApplySnapshotNotAvailable() {
  // Clear comes first because it also wipes the status text. SnapshotShown follows even here, so a
  // listener learns that the load has ended either way.
  Clear();
  status_->setText(QStringLiteral("(tree not available)"));
  emit SnapshotShown();
}

// Stops the reads and the pending search but leaves tree, list and loaded fields on show. With
// operation_ gone, folders and lists can no longer be read until Update begins a new operation,
// even for the same snapshot.
void FilesTabPresenter::Cancel() {
  treeLoad_.Cancel();
  listLoad_.Cancel();
  CancelSnapshotOperations();
  searchDebounce_.stop();
}

void FilesTabPresenter::Clear() {
  if (disposed_) return;
  // Cancelling first raises the version, so no read still under way can refill what the next lines
  // empty.
  Cancel();
  loadedWorkspace_.clear();
  loadedSpace_.clear();
  loadedSnapshotId_.clear();
  loadedSeq_ = 0;
  loadedCaseSensitive_ = false;
  reader_->Clear();
  loadingFolders_.clear();
  ClearTreeSelection();
  treeModel_->SetRoot(nullptr);
  ResetTreeSelectionState();
  list_->selectionModel()->clear();
  listModel_->Clear();
  status_->clear();
  listStatus_->clear();
  {
    // The decoding thread may still be inside its append, so the list is emptied under the lock.
    std::lock_guard guard(listState_->Lock);
    listState_->Master.clear();
  }
  listLoading_ = false;
  rebuildPending_ = false;
  total_ = 0;
}

// Empties the search without touching the rows on show; the blank search takes effect with the
// next folder list or rebuild.
void FilesTabPresenter::ResetSearch() {
  if (disposed_) return;
  searchDebounce_.stop();
  searchText_.clear();
  if (searchBox_) {
    // Without the blocker, clearing the box would fire textChanged and OnSearchTextChanged would
    // start the timer that was just stopped. This is also why searchText_ is cleared by hand.
    const QSignalBlocker blocker(searchBox_);
    searchBox_->clear();
  }
}

// Safe to repeat: the destructor calls it again after an explicit call. Cancel has to run while
// the presenter still works; once disposed_ is set, the remaining entry points return early and
// late results are dropped.
void FilesTabPresenter::Dispose() {
  if (disposed_) return;
  Cancel();
  disposed_ = true;
  operation_.reset();
  searchDebounce_.disconnect(this);
  if (searchBox_) searchBox_->disconnect(this);
  if (tree_) {
    tree_->disconnect(this);
    if (tree_->selectionModel() != nullptr) tree_->selectionModel()->disconnect(this);
    tree_->viewport()->removeEventFilter(this);
  }
  if (list_) {
    list_->disconnect(this);
    list_->viewport()->removeEventFilter(this);
  }
}

// Starts a new generation of reads and returns what they must capture. If the version was 4, the
// cancel raises it to 5 and 5 is returned, so work begun under 4 no longer matches.
std::pair<std::uint64_t, std::stop_token> FilesTabPresenter::BeginSnapshotOperations() {
  CancelSnapshotOperations();
  operation_.emplace();
  return {operationVersion_.load(), operation_->get_token()};
}

void FilesTabPresenter::CancelSnapshotOperations() {
  if (operation_) {
    operation_->request_stop();
    operation_.reset();
  }
  // The folders that were loading belong to the old operation; their results are dropped.
  loadingFolders_.clear();
  // Raised even when no operation was open, so each call invalidates every version handed out
  // before it.
  operationVersion_.fetch_add(1);
}

// Reads the sub-folders of one folder the first time they are needed. Folders already loaded,
// placeholders and nodes outside the current tree are passed over, as is everything while no
// operation is open.
void FilesTabPresenter::EnsureChildrenLoaded(ManifestDirectoryNode& folder) {
  if (disposed_ || folder.ChildrenLoaded() || folder.IsPlaceholder() || loadedWorkspace_.isEmpty() ||
      !operation_ || !treeModel_->Contains(&folder)) {
    return;
  }
  // insert reports false if the folder is already being read, so collapsing and expanding it again
  // does not start a second read.
  if (!loadingFolders_.insert(&folder).second) return;
  const std::uint64_t version = operationVersion_.load();
  ManifestDirectoryNode* target = &folder;
  // Decides whether a finished read may still be applied. The version is compared first: after a
  // change loadingFolders_ has been cleared, and a node of the new tree may sit at the same
  // address, so erasing then could drop the wrong mark. Contains then confirms that target still
  // exists before it is dereferenced.
  const auto done = [this, version, target] {
    if (version != operationVersion_.load()) return false;
    loadingFolders_.erase(target);
    return treeModel_->Contains(target) && !target->ChildrenLoaded();
  };
  BackgroundRead::Start(
      this,
      [reader = reader_, ws = loadedWorkspace_.toStdString(),
       parent = std::make_shared<ManifestDirectoryNode>(folder.Name, folder.RelativePath(), folder.TreeHash()),
       stop = operation_->get_token()] {
        return std::make_shared<ManifestDirectoryNode::Children>(reader->LoadChildDirectories(ws, *parent, stop));
      },
      [this, done, target](std::shared_ptr<ManifestDirectoryNode::Children> children) {
        if (!done()) return;
        treeModel_->SetLoadedChildren(*target, std::move(*children));
        emit FolderChildrenShown();
      },
      [this, done, target](std::exception_ptr error) {
        if (IsCancellation(error)) {
          // The placeholder stays, so the next expansion reads the folder again.
          done();
          return;
        }
        if (!done()) return;
        // After any other failure the folder gets an empty set of children, so its placeholder
        // goes and it shows as a folder without sub-folders.
        treeModel_->SetLoadedChildren(*target, {});
        emit FolderChildrenShown();
      });
}

// ---- File list and search ----

void FilesTabPresenter::LoadDirectoryList(const ManifestDirectoryNode& folder) {
  // Comes before the guard below, so an earlier list load is ended even when no new one can begin.
  const std::stop_token listToken = listLoad_.Restart();
  if (loadedWorkspace_.isEmpty() || treeModel_->Root() == nullptr || !operation_) return;
  // fetch_add returns the old value, so one is added to get this load's own number: a counter at 7
  // becomes 8, and this load carries 8 until a newer one takes 9.
  const std::uint64_t counter = listLoadCounter_.fetch_add(1) + 1;
  const std::uint64_t version = operationVersion_.load();
  // The worker filters with this copy. The user may go on typing meanwhile; rebuildPending_ brings
  // the newer text in at the end.
  const QString search = searchText_;

  listLoading_ = true;
  rebuildPending_ = false;
  total_ = 0;
  {
    std::lock_guard guard(listState_->Lock);
    listState_->Master.clear();
  }
  listModel_->Clear();
  list_->selectionModel()->clear();
  // The root's relative path is empty and is shown as "/".
  status_->setText(folder.RelativePath().isEmpty() ? QStringLiteral("/") : folder.RelativePath());
  SetListStatus(true, 0, 0);

  const QPointer<QObject> guard(this);
  // True while this is still the latest list load of the current snapshot. It takes both numbers:
  // choosing another folder raises only the counter, cancelling the snapshot's operation raises
  // only the version.
  const auto current = [this, counter, version] {
    return !disposed_ && counter == listLoadCounter_.load() && version == operationVersion_.load();
  };
  // Ends a load whose payload is missing or unreadable: the reason replaces the folder path in
  // status_ and the item count is cleared.
  const auto finishEmpty = [this, current](const QString& text) {
    if (!current()) return;
    listLoading_ = false;
    listModel_->Clear();
    listStatus_->clear();
    status_->setText(text);
    emit ListShown();
  };
  BackgroundRead::Start(
      this,
      [guard, reader = reader_, state = listState_, ws = loadedWorkspace_.toStdString(),
       hash = folder.TreeHash().toStdString(), path = folder.RelativePath(), search,
       listStop = listToken, operationStop = operation_->get_token(), this, current] {
        const auto stopped = [&] { return listStop.stop_requested() || operationStop.stop_requested(); };
        const PayloadLruCache::Payload payload = reader->GetPayloadCached(ws, hash);
        // The returned text names the problem; a blank string at the end stands for success.
        if (!payload) return QStringLiteral("(tree payload missing)");
        TreePayloadCodec::TreeEntryEnumerator entries(*payload);
        if (!entries.IsValid()) return QStringLiteral("(invalid KTREE payload)");
        QList<FileListEntryView> all;
        QList<FileListEntryView> matching;
        int total = 0;
        // Hands over one batch: first to Master under the lock, then the matching rows to the UI.
        // The posted call holds its own copies of matching and total, so clearing both lists
        // afterwards does not affect it. If kListBatchSize were 100, a folder of 250 files would
        // report totals of 100, 200 and 250.
        const auto commit = [&] {
          // The last commit finds nothing when the count is an exact multiple of the batch size,
          // or when the folder holds no files.
          if (all.isEmpty()) return;
          {
            std::lock_guard lock(state->Lock);
            state->Master.append(all);
          }
          total += static_cast<int>(all.size());
          BackgroundRead::PostIfAlive(guard, [this, current, matching, total] {
            // Tested when the posted call runs, not when it is queued, because another folder may
            // have been chosen in between.
            if (!current()) return;
            listModel_->Append(matching);
            total_ = total;
            SetListStatus(true, listModel_->rowCount(), total);
          });
          all.clear();
          matching.clear();
        };
        TreePayloadCodec::TreeEntry entry;
        while (true) {
          // Looked at before each entry, so a long folder is abandoned quickly; the exception ends
          // in the silent handler below.
          if (stopped()) throw OperationCanceledError();
          if (!entries.MoveNext(entry)) break;
          // Only files and symlinks are listed; sub-folders appear in the tree.
          if (entry.Kind != TreePayloadCodec::kKindFile && entry.Kind != TreePayloadCodec::kKindSymlink) continue;
          // A name that is not one segment would make another entry's path: it is not listed.
          if (!TreePayloadCodec::IsValidEntryName(entry.Name)) continue;
          const QString name = QString::fromStdString(entry.Name);
          // Avoids a leading slash at the root: "a.txt" stays "a.txt" there and becomes
          // "docs/a.txt" inside "docs".
          const QString relative = path.isEmpty() ? name : path + QLatin1Char('/') + name;
          FileListEntryView view = entry.Kind == TreePayloadCodec::kKindFile
                                       ? FileListEntryView::FromFile(relative, entry.I1)
                                       : FileListEntryView::FromSymlink(relative);
          // The matching copy is taken first, because the next line moves view away.
          if (MatchesSearch(view.Name(), search)) matching.append(view);
          all.append(std::move(view));
          if (all.size() >= kListBatchSize) commit();
        }
        commit();
        return QString();
      },
      [this, current, finishEmpty](const QString& problem) {
        if (!problem.isEmpty()) {
          finishEmpty(problem);
          return;
        }
        if (!current()) return;
        listLoading_ = false;
        int shown = listModel_->rowCount();
        // A search tick arrived during the load, so the batches were filtered with the older text.
        // The rows are rebuilt from Master with the current one and counted again.
        if (rebuildPending_) {
          RebuildEntries();
          shown = listModel_->rowCount();
        }
        rebuildPending_ = false;
        SetListStatus(false, shown, total_);
        emit ListShown();
      },
      [](std::exception_ptr) {
        // A cancelled list load ends silently; a newer load or Clear owns the list now.
      });
}

void FilesTabPresenter::RebuildEntries() {
  QList<FileListEntryView> master;
  {
    std::lock_guard guard(listState_->Lock);
    // Copying a QList shares its data until one side changes, so the lock is held briefly and the
    // filtering runs outside it.
    master = listState_->Master;
  }
  QList<FileListEntryView> shown;
  for (const FileListEntryView& entry : master) {
    if (MatchesSearch(entry.Name(), searchText_)) shown.append(entry);
  }
  listModel_->Clear();
  listModel_->Append(shown);
}

void FilesTabPresenter::SetListStatus(bool loading, int shown, int total) {
  listStatus_->setText(FormatListStatus(loading, shown, total));
}

void FilesTabPresenter::OnSearchTextChanged(const QString& text) {
  searchText_ = text;
  // Each keystroke starts the wait anew, so the filter runs once typing pauses and not for every
  // letter.
  searchDebounce_.stop();
  searchDebounce_.start();
}

void FilesTabPresenter::OnSearchTick() {
  searchDebounce_.stop();
  // Rows are still arriving, filtered with the text the load began with. The rebuild is put off
  // until the load ends, and SearchApplied is not emitted for this tick.
  if (listLoading_) {
    rebuildPending_ = true;
    SetListStatus(true, listModel_->rowCount(), total_);
    return;
  }
  RebuildEntries();
  SetListStatus(false, listModel_->rowCount(), total_);
  emit SearchApplied();
}

// Looks for the trimmed text anywhere in the name, ignoring case: " READ " finds "readme.txt".
// Blank text matches every name.
bool FilesTabPresenter::MatchesSearch(const QString& name, const QString& searchText) {
  const QString trimmed = searchText.trimmed();
  return trimmed.isEmpty() || name.contains(trimmed, Qt::CaseInsensitive);
}

// 12 shown of 12 gives "12 items"; 3 of 12 during a load gives "Loading... 3/12 items". The digits
// are grouped as the default locale does it.
QString FilesTabPresenter::FormatListStatus(bool loading, int shown, int total) {
  const QLocale locale;
  const QString counts = shown == total ? locale.toString(total)
                                        : locale.toString(shown) + QLatin1Char('/') + locale.toString(total);
  return (loading ? QStringLiteral("Loading... ") : QString()) + counts + QStringLiteral(" items");
}

}  // namespace kovra::gui

namespace kovra::gui {

// ---- Tree selection ----

void FilesTabPresenter::OnTreeSelectionChanged() {
  // Changes made by the presenter itself are suppressed; their callers bring the state up to date
  // on their own.
  if (selectionSuppressed_ || disposed_) return;
  SyncTreeSelectionFromControl(true);
}

// Rebuilds the selection state from the tree control. The primary folder, whose files are listed,
// is kept while it stays selected; otherwise the current folder is taken, or else the first
// selected one. With A listed, adding B leaves the list alone, while then deselecting A makes B
// primary and loads its files.
void FilesTabPresenter::SyncTreeSelectionFromControl(bool loadList) {
  ManifestDirectoryNode* old = primary_;
  QList<ManifestDirectoryNode*> selected;
  std::unordered_set<const ManifestDirectoryNode*> seen;
  for (const QModelIndex& index : tree_->selectionModel()->selectedIndexes()) {
    ManifestDirectoryNode* folder = treeModel_->NodeAt(index);
    // A row may come back once per column, so seen keeps each folder to a single entry.
    if (folder != nullptr && !folder->IsPlaceholder() && seen.insert(folder).second) selected.append(folder);
  }
  // With nothing selected the roles go, but the listed files stay on show.
  if (selected.isEmpty()) {
    primary_ = nullptr;
    orderedSelection_.clear();
    selectionSet_.clear();
    treeModel_->SetRoles(nullptr, {});
    return;
  }
  ManifestDirectoryNode* current = treeModel_->NodeAt(tree_->currentIndex());
  ManifestDirectoryNode* chosen = selected.first();
  if (old != nullptr && seen.contains(old)) {
    chosen = old;
  } else if (current != nullptr && seen.contains(current)) {
    chosen = current;
  }
  primary_ = chosen;
  // The primary folder leads and the others follow in the control's order.
  orderedSelection_ = {chosen};
  for (ManifestDirectoryNode* folder : selected) {
    if (folder != chosen) orderedSelection_.append(folder);
  }
  selectionSet_ = seen;
  std::unordered_set<const ManifestDirectoryNode*> others = seen;
  others.erase(chosen);
  treeModel_->SetRoles(chosen, others);
  // old is only compared here, never followed. An unchanged primary folder keeps its list, with
  // its scroll position and selection.
  if (loadList && chosen != old) LoadDirectoryList(*chosen);
}

void FilesTabPresenter::SetTreeSelectionToSingle(ManifestDirectoryNode& folder, bool loadList) {
  if (folder.IsPlaceholder()) return;
  const QModelIndex at = treeModel_->IndexOf(&folder);
  // setCurrentIndex emits selectionChanged before it returns, and that handler would always load
  // the list. Suppressing it lets the call below follow loadList.
  selectionSuppressed_ = true;
  tree_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  selectionSuppressed_ = false;
  SyncTreeSelectionFromControl(loadList);
}

// Empties only the control. The pointers in primary_ and its companions remain until
// ResetTreeSelectionState, which has to follow when the tree goes.
void FilesTabPresenter::ClearTreeSelection() {
  selectionSuppressed_ = true;
  tree_->selectionModel()->clear();
  selectionSuppressed_ = false;
}

void FilesTabPresenter::ResetTreeSelectionState() {
  primary_ = nullptr;
  orderedSelection_.clear();
  selectionSet_.clear();
  selectionSuppressed_ = false;
  treeModel_->SetRoles(nullptr, {});
}

// Picks up a selection the control has but the state lacks, without loading a list.
void FilesTabPresenter::EnsureTreeSelectionInitialized() {
  if (orderedSelection_.isEmpty()) SyncTreeSelectionFromControl(false);
}

// Strips slashes at both ends and leaves inner ones: "/docs/a/" becomes "docs/a", and "/" becomes
// empty, the key of the root.
QString FilesTabPresenter::NormalizeRelativePathKey(const QString& path) {
  qsizetype begin = 0;
  qsizetype end = path.size();
  while (begin < end && path[begin] == QLatin1Char('/')) ++begin;
  while (end > begin && path[end - 1] == QLatin1Char('/')) --end;
  return path.mid(begin, end - begin);
}

bool FilesTabPresenter::IsAncestorOrSame(const QString& ancestorPath, const QString& pathIn,
                                         bool caseSensitive) {
  const QString ancestor = NormalizeRelativePathKey(ancestorPath);
  const QString path = NormalizeRelativePathKey(pathIn);
  // The root contains every path.
  if (ancestor.isEmpty()) return true;
  if (path.size() < ancestor.size()) return false;
  const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (path.size() == ancestor.size()) return path.compare(ancestor, sensitivity) == 0;
  // The prefix must end at a segment border: "docs" covers "docs/x", but not "docs2/x", where the
  // character at index 4 is "2". The path is longer than the ancestor at this point, so the index
  // is in range.
  return path.startsWith(ancestor, sensitivity) && path[ancestor.size()] == QLatin1Char('/');
}

// Reduces the selection to folders that do not contain each other, so no file is handed out twice.
// The primary folder is considered first and so leads the result, unless a selected ancestor takes
// its place.
QList<ManifestDirectoryNode*> FilesTabPresenter::GetNormalizedTreeSelection() const {
  QList<ManifestDirectoryNode*> order;
  if (primary_ != nullptr && selectionSet_.contains(primary_)) order.append(primary_);
  for (ManifestDirectoryNode* folder : orderedSelection_) {
    if (folder != primary_) order.append(folder);
  }
  QList<ManifestDirectoryNode*> result;
  for (ManifestDirectoryNode* folder : order) {
    const bool covered = std::any_of(result.begin(), result.end(), [&](const ManifestDirectoryNode* kept) {
      return IsAncestorOrSame(kept->RelativePath(), folder->RelativePath(), loadedCaseSensitive_);
    });
    if (covered) continue;
    // An ancestor met later replaces the folders it covers: for "a/b", "a", "c" the result goes
    // from "a/b" to "a", and ends as "a", "c".
    result.removeIf([&](const ManifestDirectoryNode* kept) {
      return IsAncestorOrSame(folder->RelativePath(), kept->RelativePath(), loadedCaseSensitive_);
    });
    result.append(folder);
  }
  return result;
}

// A true result means at least one target, which callers rely on when they take the first. The
// targets are emptied even when the answer is false.
bool FilesTabPresenter::TryGetSelectedTreeOpenTargets(QList<OpenRequest>& targets) {
  targets.clear();
  if (!IsActive()) return false;
  EnsureTreeSelectionInitialized();
  for (const ManifestDirectoryNode* folder : GetNormalizedTreeSelection()) {
    if (!folder->IsPlaceholder()) targets.append(OpenRequest{folder->RelativePath(), true});
  }
  return !targets.isEmpty();
}

bool FilesTabPresenter::TryGetSelectedListOpenTargets(QList<OpenRequest>& targets) const {
  targets.clear();
  if (!IsActive()) return false;
  QModelIndexList rows = list_->selectionModel()->selectedIndexes();
  if (rows.isEmpty() && list_->currentIndex().isValid() &&
      list_->selectionModel()->isSelected(list_->currentIndex())) {
    rows.append(list_->currentIndex());
  }
  for (const QModelIndex& row : rows) {
    if (const FileListEntryView* entry = listModel_->EntryAt(row.row())) {
      targets.append(OpenRequest{entry->RelativePath(), false});
    }
  }
  return !targets.isEmpty();
}

// The three values are written in any case, so they count only if the result is true, which needs
// all of them to be non-blank.
bool FilesTabPresenter::TryGetLoadedSnapshotContext(QString& workspace, QString& space,
                                                    QString& snapshotId) const {
  workspace = loadedWorkspace_;
  space = loadedSpace_;
  snapshotId = loadedSnapshotId_;
  return !workspace.trimmed().isEmpty() && !space.trimmed().isEmpty() && !snapshotId.trimmed().isEmpty();
}

// ---- Right presses and menus ----

bool FilesTabPresenter::eventFilter(QObject* watched, QEvent* event) {
  if (disposed_) return QObject::eventFilter(watched, event);
  const bool onTree = tree_ && watched == tree_->viewport();
  const bool onList = list_ && watched == list_->viewport();
  if (!onTree && !onList) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    // Returning false passes the event on to the view, so left clicks select and expand as usual.
    if (press->button() != Qt::RightButton) return false;
    try {
      const QPoint at = press->position().toPoint();
      return onTree ? OnTreeRightPress(at) : OnListRightPress(at);
    } catch (...) {
      // An exception must not travel through Qt's event delivery, so it ends here and the press
      // counts as handled.
      return true;
    }
  }
  // The mouse's menu event follows the right press, which already opened the menu.
  if (event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
    return true;
  }
  return false;
}

// True means the menu was opened and the view does not see the press, which keeps the view from
// changing the selection itself. Empty space and placeholders are left to the view.
bool FilesTabPresenter::OnTreeRightPress(const QPoint& at) {
  if (!IsActive()) return false;
  const QModelIndex index = tree_->indexAt(at);
  ManifestDirectoryNode* folder = treeModel_->NodeAt(index);
  if (folder == nullptr || folder->IsPlaceholder()) return false;
  // Left of the item's own rectangle lies its branch with the expander toggle.
  if (at.x() < tree_->visualRect(index).left()) return false;
  EnsureTreeSelectionInitialized();
  // A press outside the selection selects that folder alone and lists its files. A press inside
  // keeps all selected folders, so the menu acts on the whole group.
  if (!selectionSet_.contains(folder)) {
    SetTreeSelectionToSingle(*folder, folder != primary_);
  } else {
    treeModel_->SetRoles(primary_, [&] {
      std::unordered_set<const ManifestDirectoryNode*> others = selectionSet_;
      others.erase(primary_);
      return others;
    }());
  }
  treeMenu_->popup(tree_->viewport()->mapToGlobal(at));
  return true;
}

bool FilesTabPresenter::OnListRightPress(const QPoint& at) {
  if (!IsActive()) return false;
  const QModelIndex index = list_->indexAt(at);
  if (listModel_->EntryAt(index.isValid() ? index.row() : -1) == nullptr) return false;
  // As in the tree, pressing a row that is already selected keeps a multiple selection for the
  // menu.
  if (!list_->selectionModel()->isSelected(index)) {
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  listMenu_->popup(list_->viewport()->mapToGlobal(at));
  return true;
}

void FilesTabPresenter::BuildMenus() {
  const auto item = [this](QMenu* menu, const QString& text, std::function<void()> work) {
    QAction* action = menu->addAction(text);
    // Every menu action goes through Guarded, so an exception from a handler stops there instead
    // of reaching Qt.
    connect(action, &QAction::triggered, this, [this, work = std::move(work)] { Guarded(work); });
  };
  const auto scoped = [&](QMenu* menu, bool tree) {
    QMenu* sub = menu->addMenu(QStringLiteral("Scoped Save"));
    item(sub, QStringLiteral("Selected Items..."),
         [this, tree] { tree ? RunTreeScopedSave(false) : RunListScopedSave(false); });
    item(sub, QStringLiteral("Selected Items (Full scan)..."),
         [this, tree] { tree ? RunTreeScopedSave(true) : RunListScopedSave(true); });
  };
  treeMenu_ = new QMenu(tree_);
  treeMenu_->setObjectName(QStringLiteral("FilesTreeMenu"));
  item(treeMenu_, QStringLiteral("Extract..."), [this] { RunTreeRequest(RequestKind::Open); });
  scoped(treeMenu_, true);
  item(treeMenu_, QStringLiteral("Validate..."), [this] { RunTreeRequest(RequestKind::Validate); });
  item(treeMenu_, QStringLiteral("Restore..."), [this] { RunTreeRequest(RequestKind::Restore); });
  item(treeMenu_, QStringLiteral("Diff..."),
       [this] { RunTreeComparison(QStringLiteral("Diff"), FilesTabComparisonRequest::Kind::Diff); });
  item(treeMenu_, QStringLiteral("Compare Export..."), [this] {
    RunTreeComparison(QStringLiteral("Compare Export"), FilesTabComparisonRequest::Kind::CompareExport);
  });

  listMenu_ = new QMenu(list_);
  listMenu_->setObjectName(QStringLiteral("FilesListMenu"));
  item(listMenu_, QStringLiteral("Extract..."), [this] { RunListRequest(RequestKind::Open); });
  scoped(listMenu_, false);
  item(listMenu_, QStringLiteral("Validate..."), [this] { RunListRequest(RequestKind::Validate); });
  item(listMenu_, QStringLiteral("Restore..."), [this] { RunListRequest(RequestKind::Restore); });
  item(listMenu_, QStringLiteral("Diff..."), [this] {
    RunListComparison(QStringLiteral("Diff"), QStringLiteral("Select one file to diff (snapshot vs working copy)."),
                      FilesTabComparisonRequest::Kind::Diff);
  });
  item(listMenu_, QStringLiteral("Compare Text..."), [this] {
    RunListComparison(QStringLiteral("Compare Text"), QStringLiteral("Select one file to compare."),
                      FilesTabComparisonRequest::Kind::TextDiff);
  });
  item(listMenu_, QStringLiteral("Compare Export..."), [this] {
    RunListComparison(QStringLiteral("Compare Export"),
                      QStringLiteral("Select one file to export for comparison (snapshot vs working copy)."),
                      FilesTabComparisonRequest::Kind::CompareExport);
  });
}

// ---- Requests ----

void FilesTabPresenter::Guarded(const std::function<void()>& work) {
  // The menus belong to the views, not to the presenter, so an action can still fire after
  // Dispose.
  if (disposed_) return;
  try {
    work();
  } catch (...) {
    // The handlers report their own outcomes; a failure only ends this request.
  }
}

// One target and several targets use separate signals, so each is looked up by itself: a host
// connected only to OpenRequested has no handler for two folders.
bool FilesTabPresenter::HasHandler(RequestKind kind, bool many) const {
  QMetaMethod signal;
  switch (kind) {
    case RequestKind::Open:
      signal = many ? QMetaMethod::fromSignal(&FilesTabPresenter::OpenManyRequested)
                    : QMetaMethod::fromSignal(&FilesTabPresenter::OpenRequested);
      break;
    case RequestKind::Restore:
      signal = many ? QMetaMethod::fromSignal(&FilesTabPresenter::RestoreManyRequested)
                    : QMetaMethod::fromSignal(&FilesTabPresenter::RestoreRequested);
      break;
    case RequestKind::Validate:
      signal = many ? QMetaMethod::fromSignal(&FilesTabPresenter::ValidateManyRequested)
                    : QMetaMethod::fromSignal(&FilesTabPresenter::ValidateRequested);
      break;
  }
  return isSignalConnected(signal);
}

// Emits the single or the "many" signal by the number of targets, and returns false without
// emitting when nobody is connected. The list must not be empty, since first() is taken from it.
bool FilesTabPresenter::Raise(RequestKind kind, const QList<OpenRequest>& targets) {
  const bool many = targets.size() > 1;
  if (!HasHandler(kind, many)) return false;
  switch (kind) {
    case RequestKind::Open:
      many ? emit OpenManyRequested(targets) : emit OpenRequested(targets.first());
      break;
    case RequestKind::Restore:
      many ? emit RestoreManyRequested(targets) : emit RestoreRequested(targets.first());
      break;
    case RequestKind::Validate:
      many ? emit ValidateManyRequested(targets) : emit ValidateRequested(targets.first());
      break;
  }
  return true;
}

void FilesTabPresenter::RunTreeRequest(RequestKind kind) {
  QList<OpenRequest> targets;
  if (!TryGetSelectedTreeOpenTargets(targets)) return;
  if (Raise(kind, targets)) return;
  switch (kind) {
    case RequestKind::Open:
      Inform(QStringLiteral("Open"), QStringLiteral("Open action is not available."));
      break;
    case RequestKind::Restore:
      Inform(QStringLiteral("Restore"), QStringLiteral("Restore action is not available."));
      break;
    case RequestKind::Validate:
      Inform(QStringLiteral("Validate"), QStringLiteral("Validate action is not available."));
      break;
  }
}

void FilesTabPresenter::RunListRequest(RequestKind kind) {
  QList<OpenRequest> targets;
  if (TryGetSelectedListOpenTargets(targets)) Raise(kind, targets);
}

void FilesTabPresenter::RunTreeScopedSave(bool isFull) {
  QList<OpenRequest> targets;
  if (!TryGetSelectedTreeOpenTargets(targets)) return;
  // The root is the entry with an empty path. Normalising has already folded any other selected
  // folder into it, so the whole request is refused.
  const bool rootSelected = std::any_of(targets.begin(), targets.end(), [](const OpenRequest& target) {
    return target.RelativePath.trimmed().isEmpty();
  });
  if (rootSelected) {
    Inform(QStringLiteral("Scoped Save"),
           QStringLiteral("Workspace root cannot be scoped-saved. Use 'Save' instead."));
    return;
  }
  RaiseScopedSave(isFull, targets);
}

void FilesTabPresenter::RunListScopedSave(bool isFull) {
  QList<OpenRequest> targets;
  if (TryGetSelectedListOpenTargets(targets)) RaiseScopedSave(isFull, targets);
}

void FilesTabPresenter::RaiseScopedSave(bool isFull, const QList<OpenRequest>& targets) {
  // The handler is looked for before the snapshot, so a host without this action gets that message
  // even when nothing is loaded.
  if (!isSignalConnected(QMetaMethod::fromSignal(&FilesTabPresenter::ScopedSaveRequested))) {
    Inform(QStringLiteral("Scoped Save"), QStringLiteral("Scoped save action is not available."));
    return;
  }
  ScopedSaveRequest request;
  if (!TryGetLoadedSnapshotContext(request.WorkspacePath, request.SpaceName, request.BaseSnapshotId)) {
    Inform(QStringLiteral("Scoped Save"), QStringLiteral("No snapshot is loaded."));
    return;
  }
  request.IsFull = isFull;
  request.Items = targets;
  emit ScopedSaveRequested(request);
}

void FilesTabPresenter::RunTreeComparison(const QString& title, FilesTabComparisonRequest::Kind kind) {
  QList<OpenRequest> targets;
  if (!TryGetSelectedTreeOpenTargets(targets)) return;
  // Only the first folder of the selection is compared.
  RaiseComparison(title, kind, targets.first().RelativePath, true);
}

void FilesTabPresenter::RunListComparison(const QString& title, const QString& severalMessage,
                                          FilesTabComparisonRequest::Kind kind) {
  QList<OpenRequest> targets;
  if (!TryGetSelectedListOpenTargets(targets)) return;
  // Several files are refused with a message instead of silently comparing the first.
  if (targets.size() > 1) {
    Inform(title, severalMessage);
    return;
  }
  RaiseComparison(title, kind, targets.first().RelativePath, false);
}

void FilesTabPresenter::RaiseComparison(const QString& title, FilesTabComparisonRequest::Kind kind,
                                        const QString& relativePath, bool isFolder) {
  FilesTabComparisonRequest request;
  if (!TryGetLoadedSnapshotContext(request.WorkspaceRoot, request.Space, request.SnapshotId)) {
    Inform(title, QStringLiteral("Snapshot is not selected."));
    return;
  }
  request.Comparison = kind;
  request.Owner = tabs_;
  request.RelativePath = relativePath;
  request.IsFolder = isFolder;
  // The callback holds the label through a QPointer and does not capture the presenter, so the
  // host may keep and call it after either is gone.
  const QPointer<QLabel> listStatus = listStatus_;
  request.ReportStatus = [listStatus](const QString& text) {
    if (listStatus) listStatus->setText(text);
  };
  emit ComparisonRequested(request);
}

void FilesTabPresenter::Inform(const QString& title, const QString& message) const {
  if (!tabs_) return;
  // The tab control's top-level window is passed, so the message belongs to the whole window and
  // not to the tab.
  MessageWindow::Inform(tabs_->window(), title, message, QString(), MessageWindowIcon::Info);
}

}  // namespace kovra::gui
