#include "core/cas/manifestdb/TreeListingRule.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
void TreeListingRule::BeginTree(std::string_view treeHash, std::string_view prefix) {
  treeHash_.assign(treeHash);
  prefix_.assign(prefix);
  first_ = true;
}

void TreeListingRule::Admit(std::string_view name) {
  const bool repositoryName = caseSensitive_
                                  ? name == RepositoryFolders::kFolderName
                                  : AsciiText::EqualsIgnoreCase(name, RepositoryFolders::kFolderName);
  if (repositoryName && prefix_.empty()) {
    throw InvalidDataError(fmt::format(
        "The tree entry '{}' at the snapshot's root would stand in place of the repository "
        "folder; no save stores it, so the tree is damaged (tree_hash='{}').",
        name, treeHash_));
  }
  if (!first_) {
    const int order = TreePayloadCodec::CompareNames(previous_, name, caseSensitive_);
    if (order == 0) {
      throw InvalidDataError(fmt::format(
          "The tree entry '{}{}' is listed twice, so the tree is damaged (tree_hash='{}').",
          prefix_, name, treeHash_));
    }
    if (order > 0) {
      throw InvalidDataError(fmt::format(
          "The tree entry '{}{}' is listed after '{}{}', out of order, so the tree is damaged "
          "(tree_hash='{}').",
          prefix_, name, prefix_, previous_, treeHash_));
    }
  }
  previous_.assign(name);
  first_ = false;
}

}  // namespace kovra
