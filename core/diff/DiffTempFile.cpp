#include "core/diff/DiffTempFile.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

DiffTempFile::Created DiffTempFile::Create(const std::optional<std::string>& directory,
                                           std::string_view stem, std::string_view extension) {
  std::string folder;
  if (directory && !directory->empty()) {
    folder = *directory;
    DurableFiles::EnsureDirectories(folder);
  } else {
    folder = std::filesystem::temp_directory_path().string();
  }
  std::string path = KovraPaths::Combine(
      folder, std::string(stem) + KovraUuid::NewGuidHex() + std::string(extension));
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return Created{std::move(path), UniqueFd(fd)};
    if (errno == EINTR) continue;
    FileErrors::ThrowForErrno(errno, "create", path);
  }
}

}  // namespace kovra
