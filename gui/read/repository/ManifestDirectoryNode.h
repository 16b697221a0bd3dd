#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/format/TreePayloadCodec.h"
#include "gui/read/repository/ManifestTreeNode.h"

namespace kovra::gui {

// A folder of a snapshot in the Files tab's folder tree: its workspace-relative path ("/" between
// segments, empty for the root), its tree hash and the child items it owns. A folder whose
// children are not read yet holds one placeholder child, so the tree offers to expand it; reading
// them replaces the placeholder (SetChildren). Same thread rules as ManifestTreeNode.
class ManifestDirectoryNode : public ManifestTreeNode {
 public:
  using Children = std::vector<std::unique_ptr<ManifestTreeNode>>;

  ManifestDirectoryNode(QString name, QString relativePath, QString treeHash);

  // "(root)" with the snapshot's root tree hash and an empty path; children not read yet.
  static std::unique_ptr<ManifestDirectoryNode> CreateRoot(const QString& rootTreeHash);
  // The child folder of a directory entry read from this folder's tree payload: the entry's name
  // and hash, this path and "/" before the name (the name alone under the root). None for an
  // entry that is not a directory, or whose name is not one path segment (empty, "." or "..",
  // with "/" or NUL): such a name must never become part of a path.
  std::unique_ptr<ManifestDirectoryNode> CreateChild(const TreePayloadCodec::TreeEntry& entry) const;
  // "(loading...)", no path, no hash, no children; flagged as the placeholder.
  static std::unique_ptr<ManifestDirectoryNode> CreatePlaceholder();

  // One placeholder child in place of whatever the folder held; children not loaded.
  void ShowAsNotLoaded();
  // The folder's real children in place of the placeholder; marks them loaded.
  void SetChildren(Children children);

  const QString& RelativePath() const { return relativePath_; }
  const QString& TreeHash() const { return treeHash_; }
  const Children& ChildNodes() const { return children_; }
  bool ChildrenLoaded() const { return childrenLoaded_; }
  bool IsPlaceholder() const { return placeholder_; }

 private:
  QString relativePath_;
  QString treeHash_;
  Children children_;
  bool childrenLoaded_ = false;
  bool placeholder_ = false;
};

}  // namespace kovra::gui
