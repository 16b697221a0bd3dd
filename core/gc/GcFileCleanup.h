#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The garbage collection's best-effort file removals outside the reachability logic: clearing
// the scratch folder R/tmp, counting and removing damaged chunk files (*.zst.bad), and removing
// folders. None of them ever throws; cancellation only ends them early. Stateless; any thread.
// Links are removed as links; their targets are never entered.
class GcFileCleanup {
 public:
  struct BadFileCounts {
    std::int64_t Found = 0;
    std::int64_t FoundBytes = 0;
    std::int64_t Deleted = 0;
    std::int64_t DeletedBytes = 0;

    bool operator==(const BadFileCounts&) const = default;
  };

  // The journal of an interrupted space rename, recovered before R/tmp is cleared.
  static constexpr std::string_view kSpaceRenameJournalName = "space-rename.journal";

  // Deletes every file and folder directly in R/tmp (R/tmp itself stays), except the restore
  // stash (KovraPaths::GetRestoreStashRoot), whose run folders and journals hold the user's own
  // files and how to put them back: they are kept and returned (full paths); an empty stash
  // folder is removed. The space-rename journal is never deleted here:
  // the caller recovers it first. Failures of single entries are skipped. `workers` threads
  // unlink the files of each folder; a stop ends the clearing where it is.
  static std::vector<std::string> TryClearTempRootBestEffort(std::string_view workspaceRoot,
                                                             std::stop_token stop,
                                                             int workers = 1);
  // Counts, and with `remove` deletes, regular files named "*.zst.bad" at any depth under
  // R/store/cas; a failed deletion is not counted as deleted.
  static BadFileCounts ScanAndPurgeBadCasFiles(std::string_view workspaceRoot, bool remove,
                                               std::stop_token stop);
  // Removes a real folder with everything in it; nothing for a blank path, a link or no folder.
  // `workers` threads unlink the files; a stop leaves what was not removed yet.
  static void TryDeleteDirectoryBestEffort(std::string_view path, int workers = 1,
                                           std::stop_token stop = {}) noexcept;
  // Removes the folder only when it holds no entry at all.
  static void TryDeleteDirectoryIfEmptyBestEffort(std::string_view path) noexcept;
};

}  // namespace kovra
