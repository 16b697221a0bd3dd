#include "core/common/fs/RegularFileReadStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/ByteBuffer.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/OpenBelowRoot.h"

namespace kovra {

RegularFileReadStream::RegularFileReadStream(std::string path, int folderFd)
    : path_(std::move(path)) {
  const char* name = path_.c_str();
  if (folderFd != AT_FDCWD) {
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos) name += slash + 1;
  }
  const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) ThrowOpenFailure(errno);
  Adopt(fd);
}

RegularFileReadStream::RegularFileReadStream(std::string path, int rootFd,
                                             const std::string& relativePath)
    : path_(std::move(path)) {
  const int fd = OpenBelowRoot::OpenDescending(rootFd, relativePath.c_str(),
                                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // A link on the way: the file itself, which is refused, or a folder of its path replaced by
    // one, which leaves nothing of the file where the walk saw it.
    if (error == ELOOP && !OpenBelowRoot::ReachesFolderOf(rootFd, relativePath)) {
      FileErrors::ThrowForErrno(ENOTDIR, "open", path_);
    }
    ThrowOpenFailure(error);
  }
  Adopt(fd);
}

void RegularFileReadStream::ThrowOpenFailure(int error) const {
  if (error == ELOOP) {
    throw NotARegularFileError("The file '" + path_ +
                               "' was replaced by a symbolic link while saving.");
  }
  // A socket cannot be opened at all.
  if (error == ENXIO) {
    throw NotARegularFileError("The file '" + path_ + "' is no longer a regular file.");
  }
  FileErrors::ThrowForErrno(error, "open", path_);
}

void RegularFileReadStream::Adopt(int fd) {
  fd_ = UniqueFd(fd);
  // The one look at the open file: the walk's lstat saw the name, this sees what was opened.
  struct stat info{};
  if (::fstat(fd, &info) != 0) FileErrors::ThrowForErrno(errno, "stat", path_);
  if (!S_ISREG(info.st_mode)) {
    throw NotARegularFileError("The file '" + path_ + "' is no longer a regular file.");
  }
  openedLength_ = static_cast<std::uint64_t>(info.st_size);
  openedLastWrite_ = info.st_mtim;
#ifdef POSIX_FADV_SEQUENTIAL
  if (openedLength_ >= kSequentialHintBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

RegularFileReadStream::~RegularFileReadStream() { GiveBackBuffer(); }

std::size_t RegularFileReadStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  if (!wholeReadDecided_) {
    wholeReadDecided_ = true;
    if (buffer.size() <= openedLength_ && openedLength_ < kWholeReadBytes) ReadWhole();
  }
  if (!held_.empty()) {
    const std::size_t given = std::min(buffer.size(), held_.size());
    std::memcpy(buffer.data(), held_.data(), given);
    held_ = held_.subspan(given);
    if (held_.empty()) GiveBackBuffer();
    return given;
  }
  if (atEnd_) return 0;
  return ReadFromFile(buffer.data(), buffer.size());
}

std::optional<std::uint64_t> RegularFileReadStream::LengthHint() const {
  const std::uint64_t handedOut = read_ - held_.size();
  return openedLength_ - std::min(openedLength_, handedOut);
}

void RegularFileReadStream::ReadWhole() {
  struct WholeFileBuffer {
    ByteBuffer Data;
    bool Lent = false;
  };
  thread_local WholeFileBuffer thread;
  if (thread.Lent) return;
  if (thread.Data.empty()) thread.Data.resize(kWholeReadBytes);
  thread.Lent = true;
  lent_ = &thread.Lent;
  // One byte more than the file held when opened, so a file that grew since does not look
  // ended; the reads after the held bytes go on from there.
  const std::size_t got =
      ReadFromFile(thread.Data.data(), static_cast<std::size_t>(openedLength_) + 1);
  held_ = std::span<const std::uint8_t>(thread.Data.data(), got);
  if (held_.empty()) GiveBackBuffer();
}

void RegularFileReadStream::GiveBackBuffer() noexcept {
  if (lent_ != nullptr) *lent_ = false;
  lent_ = nullptr;
  held_ = {};
}

std::size_t RegularFileReadStream::ReadFromFile(std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_.Get(), buffer, size);
    if (got >= 0) {
      read_ += static_cast<std::uint64_t>(got);
      if (static_cast<std::size_t>(got) < size && read_ >= openedLength_) atEnd_ = true;
      return static_cast<std::size_t>(got);
    }
    // Opened without blocking so that a FIFO swapped in cannot hang the open; a file system
    // that applies this to a regular file's reads gets a blocking descriptor on its first
    // refusal, which spares every other file the two calls of switching up front.
    if (errno == EAGAIN && !blocking_) {
      blocking_ = true;
      ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) & ~O_NONBLOCK);
      continue;
    }
    if (errno != EINTR) FileErrors::ThrowForErrno(errno, "read", path_);
  }
}

}  // namespace kovra
