#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// A regular file reached from a folder's descriptor one component at a time without following a
// link (ConfinedDirectory): a working file named by the user, or a temporary copy of a snapshot
// file. Opening it again later (the renderer reads printed lines back per hunk) can never land
// outside the folder, whatever is renamed or linked there meanwhile. A value; any thread.
class ConfinedFile {
 public:
  ConfinedFile(std::shared_ptr<const ConfinedDirectory> folder, std::string relativePath)
      : folder_(std::move(folder)), relativePath_(std::move(relativePath)) {}

  // Opens the file read-only. Throws the FileErrors type of the failure naming FullPath, and
  // IoError "... is not a regular file" when something else stands there (a link included).
  UniqueFd OpenForReading() const;
  // The file's path on disk, for messages.
  std::string FullPath() const { return folder_->FullPath(relativePath_); }
  const std::string& RelativePath() const noexcept { return relativePath_; }

 private:
  std::shared_ptr<const ConfinedDirectory> folder_;
  std::string relativePath_;
};

}  // namespace kovra
