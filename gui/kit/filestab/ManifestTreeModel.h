#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "gui/read/repository/ManifestDirectoryNode.h"

namespace kovra::gui {

// The Files tab's folder tree as an item model: one top-level row, the snapshot's "(root)"
// folder, and below each folder the child nodes it owns (a not-loaded folder shows its
// "(loading...)" placeholder as an ordinary row, which gives it an expander). The model owns the
// root and through it every node; a node pointer stays valid until its parent's children are
// replaced or the root is. Rows carry the selection roles "KovraPrimary" and "KovraSecondary" in
// SelectionRoleItemDelegate::kRole. UI thread only.
class ManifestTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit ManifestTreeModel(QObject* parent = nullptr);
  ~ManifestTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the name; ToolTipRole: the relative path; DecorationRole: the folder icon;
  // kRole: the selection role or nothing.
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces the whole tree; null empties it. Forgets the roles.
  void SetRoot(std::unique_ptr<ManifestDirectoryNode> root);
  ManifestDirectoryNode* Root() const { return root_.get(); }
  // The folder node of a row; null for an invalid index.
  ManifestDirectoryNode* NodeAt(const QModelIndex& index) const;
  // The row of a node of this tree; invalid for a node the tree does not hold.
  QModelIndex IndexOf(const ManifestDirectoryNode* node) const;
  bool Contains(const ManifestDirectoryNode* node) const;
  // Replaces the folder's children and marks it loaded. Each new child that is not loaded and has
  // no children gets its placeholder first.
  void SetLoadedChildren(ManifestDirectoryNode& folder, ManifestDirectoryNode::Children children);
  // Marks `primary` and the `secondary` folders (others lose their role); repaints what changed.
  void SetRoles(const ManifestDirectoryNode* primary,
                const std::unordered_set<const ManifestDirectoryNode*>& secondary);

 private:
  struct Location {
    ManifestDirectoryNode* Parent = nullptr;
    int Row = 0;
  };
  void Register(ManifestDirectoryNode& node, ManifestDirectoryNode* parent, int row);
  void Unregister(const ManifestDirectoryNode& node);
  QString RoleOf(const ManifestDirectoryNode* node) const;
  void RepaintNode(const ManifestDirectoryNode* node);

  std::unique_ptr<ManifestDirectoryNode> root_;
  std::unordered_map<const ManifestDirectoryNode*, Location> locations_;
  const ManifestDirectoryNode* primary_ = nullptr;
  std::unordered_set<const ManifestDirectoryNode*> secondary_;
  mutable QIcon folderIcon_;
  mutable QColor folderIconColour_;
};

}  // namespace kovra::gui
