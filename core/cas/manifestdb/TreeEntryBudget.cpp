#include "core/cas/manifestdb/TreeEntryBudget.h"

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
namespace {

void RequireTreeKindWithin(std::int64_t found, std::int64_t limit, const char* what,
                           std::string_view rootTreeHash) {
  if (found > limit) {
    throw InvalidDataError(fmt::format(
        "The trees under root_tree_hash='{}' hold more {} than the {} their snapshot records; "
        "they are damaged or refer to each other over and over.",
        rootTreeHash, what, limit));
  }
}

}  // namespace

TreeEntryBudget::TreeEntryBudget(std::optional<TreeStats> limits, std::string rootTreeHash)
    : limits_(limits), rootTreeHash_(std::move(rootTreeHash)) {}

void TreeEntryBudget::Count(std::uint8_t kind) {
  if (!limits_) return;
  if (kind == TreePayloadCodec::kKindFile) {
    RequireTreeKindWithin(++read_.Files, limits_->Files, "files", rootTreeHash_);
  } else if (kind == TreePayloadCodec::kKindDirectory) {
    RequireTreeKindWithin(++read_.Dirs, limits_->Dirs, "folders", rootTreeHash_);
  } else {
    RequireTreeKindWithin(++read_.Symlinks, limits_->Symlinks, "links", rootTreeHash_);
  }
}

std::optional<TreeStats> TreeEntryBudget::RecordedCounts(std::optional<std::int64_t> files,
                                                         std::optional<std::int64_t> dirs,
                                                         std::optional<std::int64_t> symlinks) {
  if (!files || !dirs || !symlinks || (*files == 0 && *dirs == 0 && *symlinks == 0)) {
    return std::nullopt;
  }
  return TreeStats{*files, *dirs, *symlinks, 0};
}

void TreeEntryBudget::RequireWithin(const TreeStats& found, const TreeStats& limits,
                                    std::string_view rootTreeHash) {
  RequireTreeKindWithin(found.Files, limits.Files, "files", rootTreeHash);
  RequireTreeKindWithin(found.Dirs, limits.Dirs, "folders", rootTreeHash);
  RequireTreeKindWithin(found.Symlinks, limits.Symlinks, "links", rootTreeHash);
}

void TreeEntryBudget::RequireAsRecorded(std::string_view snapshotId, std::string_view rootTreeHash,
                                        const TreeStats& recorded, const TreeStats& found) {
  if (found.Files != recorded.Files || found.Dirs != recorded.Dirs ||
      found.Symlinks != recorded.Symlinks) {
    throw InvalidDataError(fmt::format(
        "Snapshot '{}' records {} files, {} folders and {} links, but its trees under "
        "root_tree_hash='{}' hold {}, {} and {}; the snapshot's row or its trees are damaged.",
        snapshotId, recorded.Files, recorded.Dirs, recorded.Symlinks, rootTreeHash, found.Files,
        found.Dirs, found.Symlinks));
  }
}

}  // namespace kovra
