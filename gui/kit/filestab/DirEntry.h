#pragma once

#include <QString>
#include <string>

namespace kovra::gui {

// One sub-folder of a snapshot folder as its tree payload lists it: the stored name and the
// sub-folder's tree hash.
struct DirEntry {
  std::string Name;
  std::string TreeHash;

  bool operator==(const DirEntry&) const = default;
  // "DirEntry { Name = docs, TreeHash = 0A1B... }"
  QString ToString() const {
    return QStringLiteral("DirEntry { Name = ") + QString::fromStdString(Name) +
           QStringLiteral(", TreeHash = ") + QString::fromStdString(TreeHash) + QStringLiteral(" }");
  }
};

}  // namespace kovra::gui
