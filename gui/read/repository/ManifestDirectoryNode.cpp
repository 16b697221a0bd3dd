#include "gui/read/repository/ManifestDirectoryNode.h"

namespace kovra::gui {

namespace {

constexpr std::uint8_t kDirectoryKind = 2;

}  // namespace

ManifestDirectoryNode::ManifestDirectoryNode(QString name, QString relativePath, QString treeHash)
    : ManifestTreeNode(std::move(name)),
      relativePath_(std::move(relativePath)),
      treeHash_(std::move(treeHash)) {}

std::unique_ptr<ManifestDirectoryNode> ManifestDirectoryNode::CreateRoot(const QString& rootTreeHash) {
  return std::make_unique<ManifestDirectoryNode>(QStringLiteral("(root)"), QString(), rootTreeHash);
}

std::unique_ptr<ManifestDirectoryNode> ManifestDirectoryNode::CreateChild(
    const TreePayloadCodec::TreeEntry& entry) const {
  if (entry.Kind != kDirectoryKind || !TreePayloadCodec::IsValidEntryName(entry.Name)) return nullptr;
  const QString name = QString::fromStdString(entry.Name);
  const QString path = relativePath_.isEmpty() ? name : relativePath_ + QLatin1Char('/') + name;
  return std::make_unique<ManifestDirectoryNode>(name, path, QString::fromStdString(entry.A));
}

std::unique_ptr<ManifestDirectoryNode> ManifestDirectoryNode::CreatePlaceholder() {
  auto node = std::make_unique<ManifestDirectoryNode>(QStringLiteral("(loading...)"), QString(), QString());
  node->placeholder_ = true;
  return node;
}

void ManifestDirectoryNode::ShowAsNotLoaded() {
  children_.clear();
  children_.push_back(CreatePlaceholder());
  childrenLoaded_ = false;
}

void ManifestDirectoryNode::SetChildren(Children children) {
  children_ = std::move(children);
  childrenLoaded_ = true;
}

}  // namespace kovra::gui
