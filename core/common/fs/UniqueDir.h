#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace kovra {

// Owns one open folder listing and closes it on destruction. Move-only. Every folder kovra lists
// is read through it; a folder held only to reach entries by *at() calls is a UniqueFd. The
// entries are read with getdents64(2) straight from the descriptor into a buffer of the
// listing's own, which spares the two fcntl calls with which the C library takes a descriptor
// over for a listing.
class UniqueDir {
 public:
  UniqueDir() = default;
  ~UniqueDir() { Reset(); }
  UniqueDir(UniqueDir&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        buffer_(std::move(other.buffer_)),
        filled_(std::exchange(other.filled_, 0)),
        next_(std::exchange(other.next_, 0)),
        error_(std::exchange(other.error_, 0)) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
      buffer_ = std::move(other.buffer_);
      filled_ = std::exchange(other.filled_, 0);
      next_ = std::exchange(other.next_, 0);
      error_ = std::exchange(other.error_, 0);
    }
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;

  // Lists `path`; with `noFollow`, a link in the last component is not followed. Below a
  // repository folder no link is followed at all (RepositoryFolders; errno ELOOP for one). An
  // empty handle when the folder cannot be opened, errno telling why.
  static UniqueDir Open(const std::string& path, bool noFollow = false) noexcept;
  // Lists the folder `name` below `parentFd`, never following a link there. Empty on failure,
  // errno telling why.
  static UniqueDir OpenAt(int parentFd, const char* name) noexcept;
  // Takes over an open folder descriptor, which should be close-on-exec; it is closed also when
  // the listing cannot be made.
  static UniqueDir FromFd(int fd) noexcept;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  // The descriptor of the listing, for *at() calls on its entries.
  int Fd() const noexcept { return fd_; }
  // The next entry other than "." and "..", or null at the end of the listing or on a read error
  // (Error() tells which; errno is set the same way). The entry stays valid until the next call.
  // A listing read to its end gives its buffer back at once, on the thread that read it: a
  // listing made ahead on one thread and closed on another then frees nothing there, and the
  // reading thread's next listing reuses the memory. A call after the end reads again (ENOMEM
  // when no buffer can be had).
  const dirent* Next() noexcept;
  // After Next returned null: the errno of the read that failed, or 0 at the end of the listing.
  int Error() const noexcept { return error_; }
  void Reset() noexcept;

 private:
  static constexpr std::size_t kBufferBytes = 32768;

  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t filled_ = 0;  // bytes the last read put in the buffer
  std::size_t next_ = 0;    // where the next record starts
  int error_ = 0;           // of the last read
};

}  // namespace kovra
