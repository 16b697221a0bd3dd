#include "core/cas/save/InterruptedSaveRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/common/KovraPaths.h"
#include "core/common/SafeFs.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

bool IsTemporaryObjectName(const std::string& name) {
  return name.find(".tmp_") != std::string::npos || name.find(".tmp.") != std::string::npos;
}

// Deletes temporary object files below `root`; links are neither followed nor deleted.
void SweepObjectStore(const std::string& root) noexcept {
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    if (IsTemporaryObjectName(it->path().filename().string())) {
      unlink(it->path().c_str());
    }
  }
}

}  // namespace

InterruptedSaveRecovery::InterruptedSaveRecovery(std::string repositoryRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(repositoryRoot);
    markerPath_ = KovraPaths::Combine(tempRoot, "save.running");
    struct stat st{};
    if (lstat(markerPath_.c_str(), &st) == 0) {
      SweepLeftovers(repositoryRoot);
      swept_ = true;
    }
    std::error_code error;
    fs::create_directories(tempRoot, error);
    const int fd = open(markerPath_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  } catch (...) {
    markerPath_.clear();
  }
}

InterruptedSaveRecovery::~InterruptedSaveRecovery() {
  if (!markerPath_.empty()) unlink(markerPath_.c_str());
}

void InterruptedSaveRecovery::SweepLeftovers(const std::string& repositoryRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(repositoryRoot);
    SafeFs::DeleteTreeNoFollowSymlink(KovraPaths::Combine(tempRoot, "tree_payload_spool"));
    std::error_code error;
    for (fs::directory_iterator it(tempRoot, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      if (it->path().filename().string().rfind("savecompact_", 0) == 0) {
        SafeFs::TryDeleteFile(it->path().string());
      }
    }
    SweepObjectStore(KovraPaths::GetCasStoreRoot(repositoryRoot));
    SweepObjectStore(KovraPaths::GetTreeStoreRoot(repositoryRoot));
  } catch (...) {
    // Leftovers stay for garbage collection.
  }
}

}  // namespace kovra
