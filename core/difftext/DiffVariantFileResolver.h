#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/difftext/DiffVariantFileEntry.h"

namespace kovra {

// Looks one logical path up on one side of a comparison and decides whether two sides can be
// compared. Reads manifest.db (a reader of its own per call) and looks at the working folder;
// changes nothing. Stateless; any thread.
//
// `logicalPath` is the "/"-separated path the caller cleaned
// (ScopedLogicalPath::NormalizeExactNames): no "..", no root, never empty. The caller picks the lookup by the side's kind.
class DiffVariantFileResolver {
 public:
  // Both sides of one comparison at one path. `Workspace` is open only when a side is the working
  // folder; callers read that side's file through it.
  struct FilePair {
    std::shared_ptr<const ConfinedDirectory> Workspace;
    DiffVariantFileEntry Left;
    DiffVariantFileEntry Right;
  };

  // Looks the path up on both sides, each by its kind (see below). The caller refuses a
  // comparison of the working folder with itself first.
  static FilePair ResolvePair(const std::string& workspaceRoot, const DiffVariantRef& left,
                              const DiffVariantRef& right, const std::string& logicalPath,
                              std::stop_token stop = {});
  // The working folder is looked at as save sees it: from the workspace's descriptor, one
  // component at a time, never through a link. A path that passes through a linked folder
  // (wherever it points) is refused with DiffVariantUserException "Path escapes workspace: ",
  // and so is a path into the repository folder ".kovra" ("Path is inside the repository folder:
  // "). A link in the last component is not a regular file, unless it leads to a folder, which
  // counts as a folder.
  static DiffVariantFileEntry ResolveWorkingFile(const ConfinedDirectory& workspace,
                                                 const DiffVariantRef& ref,
                                                 const std::string& logicalPath);
  // The first file row of the snapshot at the path (from its trees, or from the per-file tables
  // of a snapshot without a tree); a folder or a link there is reported as not existing. Reader
  // failures pass through; OperationCanceledError.
  static DiffVariantFileEntry ResolveSnapshotFile(const DiffVariantRef& ref,
                                                  const std::string& logicalPath,
                                                  std::stop_token stop = {});

  // The message that forbids comparing the two entries (missing on either side, a folder, not a
  // regular file), the path appended; none when both are regular files.
  static std::optional<std::string> ValidateComparableFiles(const DiffVariantFileEntry& left,
                                                            const DiffVariantFileEntry& right,
                                                            const std::string& logicalPath);
};

}  // namespace kovra
