#pragma once

#include <dirent.h>

#include <string>
#include <utility>

namespace kovra {

// Owns one open folder listing (a DIR*) and closes it on destruction. Move-only. Every folder kovra
// lists is read through it; a folder held only to reach entries by *at() calls is a UniqueFd.
class UniqueDir {
 public:
  UniqueDir() = default;
  ~UniqueDir() { Reset(); }
  UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) {
      Reset();
      dir_ = std::exchange(other.dir_, nullptr);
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
  // Takes over an open folder descriptor; it is closed also when the listing cannot be made.
  static UniqueDir FromFd(int fd) noexcept;

  bool IsOpen() const noexcept { return dir_ != nullptr; }
  DIR* Get() const noexcept { return dir_; }
  // The descriptor of the listing, for *at() calls on its entries.
  int Fd() const noexcept { return ::dirfd(dir_); }
  // The next entry other than "." and "..", or null at the end of the listing or on a read error;
  // errno is 0 at the end.
  const dirent* Next() noexcept;
  void Reset() noexcept {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

 private:
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
};

}  // namespace kovra
