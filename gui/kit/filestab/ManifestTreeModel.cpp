/*
 * Serves a lazily filled folder tree to Qt views by storing each node's pointer inside its model
 * index. Going down reads the parent's child list; going up, or from a node to its row, uses a
 * side map from node to parent and row. That map must match the child lists, so the two calls that
 * change the tree update it between Qt's begin and end notifications. Selection roles are kept
 * beside the nodes as pointers and dropped when their node leaves the tree.
 */
#include "gui/kit/filestab/ManifestTreeModel.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// Gives null for a child that is not a folder node; such a child still occupies a row but gets no
// map entry.
ManifestDirectoryNode* AsFolder(const std::unique_ptr<ManifestTreeNode>& node) {
  return dynamic_cast<ManifestDirectoryNode*>(node.get());
}

QIcon PaintManifestTreeFolderIcon(const QColor& colour) {
  const SidebarIconTemplate* folder = SidebarIconTemplates::Find("SidebarIconWorkingFolderTemplate");
  if (folder == nullptr) return QIcon();
  QIcon icon;
  // Draws at 16 and 32 device pixels. The pixel ratio keeps the painter's coordinates at 16 by 16
  // for both, so one drawing rectangle fits normal and double-density screens.
  for (const int scale : {1, 2}) {
    QPixmap pixmap(16 * scale, 16 * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    folder->Paint(painter, QRectF(0, 0, 16, 16), colour);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

ManifestTreeModel::ManifestTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

ManifestTreeModel::~ManifestTreeModel() = default;

QModelIndex ManifestTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    // The root is the only top-level row, so any other row number without a parent gives an
    // invalid index.
    return row == 0 && root_ ? createIndex(0, 0, root_.get()) : QModelIndex();
  }
  const ManifestDirectoryNode* folder = NodeAt(parent);
  if (folder == nullptr || row >= static_cast<int>(folder->ChildNodes().size())) return {};
  return createIndex(row, 0, AsFolder(folder->ChildNodes()[static_cast<std::size_t>(row)]));
}

QModelIndex ManifestTreeModel::parent(const QModelIndex& child) const {
  const ManifestDirectoryNode* node = NodeAt(child);
  if (node == nullptr) return {};
  const auto found = locations_.find(node);
  // The root is registered with a null parent, so it ends the upward walk with an invalid index,
  // which Qt reads as top level.
  if (found == locations_.end() || found->second.Parent == nullptr) return {};
  return IndexOf(found->second.Parent);
}

int ManifestTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return root_ ? 1 : 0;
  const ManifestDirectoryNode* folder = NodeAt(parent);
  return folder == nullptr ? 0 : static_cast<int>(folder->ChildNodes().size());
}

int ManifestTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ManifestTreeModel::data(const QModelIndex& index, int role) const {
  const ManifestDirectoryNode* node = NodeAt(index);
  if (node == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return node->Name;
    case Qt::ToolTipRole:
      return node->IsPlaceholder() ? QVariant() : QVariant(node->RelativePath());
    case Qt::DecorationRole:
      if (node->IsPlaceholder()) return {};
    {
      // Drawn in the theme's faint text colour, and again after a theme switch changed it.
      QColor colour = ThemeBrushes::Color("KovraTextFaintBrush");
      // Falls back to the palette's text colour when the theme yields no valid colour.
      if (!colour.isValid()) colour = QApplication::palette().color(QPalette::Text);
      if (folderIcon_.isNull() || colour != folderIconColour_) {
        folderIcon_ = PaintManifestTreeFolderIcon(colour);
        folderIconColour_ = colour;
      }
      return folderIcon_;
    }
    case SelectionRoleItemDelegate::kRole: {
      const QString name = RoleOf(node);
      return name.isEmpty() ? QVariant() : QVariant(name);
    }
    default:
      return {};
  }
}

void ManifestTreeModel::SetRoot(std::unique_ptr<ManifestDirectoryNode> root) {
  beginResetModel();
  // The map and the roles hold raw pointers into the old tree, so they are emptied before the
  // assignment below destroys it.
  locations_.clear();
  primary_ = nullptr;
  secondary_.clear();
  root_ = std::move(root);
  if (root_) Register(*root_, nullptr, 0);
  endResetModel();
}

ManifestDirectoryNode* ManifestTreeModel::NodeAt(const QModelIndex& index) const {
  // An index of another model is refused because its internal pointer need not be a folder node.
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<ManifestDirectoryNode*>(index.internalPointer());
}

QModelIndex ManifestTreeModel::IndexOf(const ManifestDirectoryNode* node) const {
  // The pointer is only looked up, not dereferenced, so asking about a node that has left the tree
  // is harmless and gives an invalid index.
  const auto found = locations_.find(node);
  if (found == locations_.end()) return {};
  return createIndex(found->second.Row, 0, const_cast<ManifestDirectoryNode*>(node));
}

bool ManifestTreeModel::Contains(const ManifestDirectoryNode* node) const {
  return locations_.contains(node);
}

void ManifestTreeModel::SetLoadedChildren(ManifestDirectoryNode& folder,
                                          ManifestDirectoryNode::Children children) {
  // The folder must belong to this tree, since an invalid index would announce the rows at top
  // level. Its own row does not move, so this index serves both the removal and the insertion.
  // Replacing one placeholder by three folders announces removal of rows 0 to 0, then insertion of
  // rows 0 to 2.
  const QModelIndex at = IndexOf(&folder);
  const int oldCount = static_cast<int>(folder.ChildNodes().size());
  if (oldCount > 0) {
    beginRemoveRows(at, 0, oldCount - 1);
    // Unregistering walks the old subtrees, so it must come before the next call gives those nodes
    // up.
    for (const auto& child : folder.ChildNodes()) {
      if (const ManifestDirectoryNode* node = AsFolder(child)) Unregister(*node);
    }
    folder.SetChildren({});
    endRemoveRows();
  }
  // Placeholders are added while the new nodes are still outside the model, so their rows need no
  // insert notification of their own.
  for (auto& child : children) {
    auto* node = AsFolder(child);
    if (node != nullptr && !node->ChildrenLoaded() && node->ChildNodes().empty()) node->ShowAsNotLoaded();
  }
  // Qt has no empty insert range (it would be 0 to -1), so the folder is only marked loaded,
  // without a notification.
  if (children.empty()) {
    folder.SetChildren({});
    return;
  }
  beginInsertRows(at, 0, static_cast<int>(children.size()) - 1);
  folder.SetChildren(std::move(children));
  int row = 0;
  for (const auto& child : folder.ChildNodes()) {
    if (ManifestDirectoryNode* node = AsFolder(child)) Register(*node, &folder, row);
    ++row;
  }
  endInsertRows();
}

void ManifestTreeModel::SetRoles(const ManifestDirectoryNode* primary,
                                 const std::unordered_set<const ManifestDirectoryNode*>& secondary) {
  // Collects old and new holders of a role, so that those losing one are repainted too. Going from
  // primary A with secondary B to primary B with secondary B and C repaints A, B and C, and leaves
  // only C secondary, as the primary role wins.
  std::unordered_set<const ManifestDirectoryNode*> touched = secondary_;
  touched.insert(secondary.begin(), secondary.end());
  touched.insert(primary_);
  touched.insert(primary);
  primary_ = primary;
  secondary_ = secondary;
  secondary_.erase(primary);
  for (const ManifestDirectoryNode* node : touched) RepaintNode(node);
}

void ManifestTreeModel::Register(ManifestDirectoryNode& node, ManifestDirectoryNode* parent, int row) {
  locations_[&node] = Location{parent, row};
  int childRow = 0;
  for (const auto& child : node.ChildNodes()) {
    if (ManifestDirectoryNode* folder = AsFolder(child)) Register(*folder, &node, childRow);
    // Counts children that are not folders too, so a stored row equals the position in the child
    // list that index() uses.
    ++childRow;
  }
}

void ManifestTreeModel::Unregister(const ManifestDirectoryNode& node) {
  locations_.erase(&node);
  // Clearing the roles keeps a later node allocated at the same address from inheriting them.
  if (primary_ == &node) primary_ = nullptr;
  secondary_.erase(&node);
  for (const auto& child : node.ChildNodes()) {
    if (const ManifestDirectoryNode* folder = AsFolder(child)) Unregister(*folder);
  }
}

QString ManifestTreeModel::RoleOf(const ManifestDirectoryNode* node) const {
  if (node == primary_) return QStringLiteral("KovraPrimary");
  if (secondary_.contains(node)) return QStringLiteral("KovraSecondary");
  return QString();
}

void ManifestTreeModel::RepaintNode(const ManifestDirectoryNode* node) {
  if (node == nullptr) return;
  const QModelIndex at = IndexOf(node);
  // Names only the selection role as changed; text and icon stay as they were.
  if (at.isValid()) emit dataChanged(at, at, {SelectionRoleItemDelegate::kRole});
}

}  // namespace kovra::gui
