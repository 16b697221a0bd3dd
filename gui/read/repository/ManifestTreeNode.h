#pragma once

#include <QString>
#include <utility>

namespace kovra::gui {

// One item of the Files tab's folder tree: what the tree shows is its name. Created on a worker
// thread, attached to the tree and read on the UI thread; not shared between threads once
// attached.
class ManifestTreeNode {
 public:
  explicit ManifestTreeNode(QString name) : Name(std::move(name)) {}
  virtual ~ManifestTreeNode() = default;
  ManifestTreeNode(const ManifestTreeNode&) = delete;
  ManifestTreeNode& operator=(const ManifestTreeNode&) = delete;

  // The node's text form.
  QString ToString() const { return Name; }

  QString Name;
};

}  // namespace kovra::gui
