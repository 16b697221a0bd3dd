#include "core/common/fs/SmallTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {

std::string SmallTextFile::ReadAll(const std::string& path, std::uint64_t maxBytes) {
  const auto at = RepositoryFolders::Reach(path);
  int opened = -1;
  do {
    opened = ::openat(at.Folder(), at.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int error = errno;
    if (error == ELOOP) {
      throw RefusedFileError(fmt::format(
          "The file '{}' is a symbolic link; kovra does not follow links for its own files. "
          "Replace the link with a regular file.",
          path));
    }
    FileErrors::ThrowForErrno(error, "open", path);
  }
  const UniqueFd fd(opened);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) FileErrors::ThrowForErrno(errno, "inspect", path);
  if (!S_ISREG(info.st_mode)) {
    throw RefusedFileError(fmt::format(
        "The file '{}' is not a regular file; kovra reads only regular files there. Remove it "
        "or replace it with a regular file.",
        path));
  }
  const auto tooLarge = [&] {
    return RefusedFileError(fmt::format(
        "The file '{}' is larger than {} bytes, the most kovra reads from it. Remove it or "
        "replace it with a smaller file.",
        path, maxBytes));
  };
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) throw tooLarge();
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "read", path);
    }
    if (count == 0) return text;
    // The file may grow while it is read; the limit holds for what is read, not what was seen.
    if (text.size() + static_cast<std::size_t>(count) > maxBytes) throw tooLarge();
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

std::optional<std::string> SmallTextFile::TryReadAll(const std::string& path,
                                                    std::uint64_t maxBytes) {
  try {
    return ReadAll(path, maxBytes);
  } catch (const RefusedFileError&) {
    throw;
  } catch (const IoError&) {
    return std::nullopt;
  } catch (const AccessDeniedError&) {
    return std::nullopt;
  }
}

void SmallTextFile::RemoveLeftoverTemporaries(const std::string& path) noexcept {
  try {
    const std::size_t nameStart = path.rfind('/') + 1;  // 0 for a bare name
    const std::string target = path.substr(nameStart);
    UniqueDir folder = UniqueDir::Open(nameStart == 0 ? "." : path.substr(0, nameStart), true);
    if (!folder.IsOpen()) return;
    while (const dirent* entry = folder.Next()) {
      if (!TemporaryFileNames::IsReplaceOf(entry->d_name, target)) continue;
      ::unlinkat(folder.Fd(), entry->d_name, 0);
    }
  } catch (...) {
    // Left for a later write to remove.
  }
}

bool SmallTextFile::WriteAtomically(const std::string& path, std::string_view text,
                                    bool overwrite) {
  if (!overwrite && DurableFiles::Exists(path)) return false;
  const std::size_t nameStart = path.rfind('/') + 1;  // 0 for a bare name
  const std::string temporary =
      path.substr(0, nameStart) + TemporaryFileNames::ForReplaceOf(path.substr(nameStart));
  UniqueFd fd = DurableFiles::CreateNew(temporary);
  try {
    DurableFiles::WriteAll(
        fd.Get(),
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), temporary);
    DurableFiles::SyncData(fd.Get(), temporary);
    DurableFiles::Close(fd, temporary);
    bool written = true;
    if (overwrite) {
      DurableFiles::RenameReplace(temporary, path);
    } else {
      written = DurableFiles::RenameNoReplace(temporary, path) ==
                DurableFiles::RenameOutcome::Renamed;
    }
    DurableFiles::RemoveQuietly(temporary);
    if (written) DurableFiles::SyncDirectory(DurableFiles::ParentOf(path));
    return written;
  } catch (...) {
    DurableFiles::RemoveQuietly(temporary);
    throw;
  }
}

}  // namespace kovra
