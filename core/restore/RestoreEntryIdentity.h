#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kovra {

// What tells an entry of the working folder apart from any other that may stand at its path
// later: its device and inode, its type, size, and modification and change times. A restore
// journals it for what it moves aside and for what it makes, and its undo touches an entry only
// while it still is that entry: a file edited, replaced, touched or renamed since has another
// identity. Comparisons never follow a link: the identity of a link is the link's own.
struct RestoreEntryIdentity {
  static constexpr std::size_t kEncodedSize = 64;

  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Mode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  std::int64_t ChangedSeconds = 0;
  std::int64_t ChangedNanoseconds = 0;

  static RestoreEntryIdentity Of(const struct stat& info) noexcept;
  // The identity of the entry `leafName` of the folder `folderFd`; none when it cannot be read
  // (errno tells why).
  static std::optional<RestoreEntryIdentity> At(int folderFd, const char* leafName) noexcept;

  bool IsFolder() const noexcept { return S_ISDIR(Mode); }
  // Whether `info` is this entry unchanged since: for a file or link every field; for a folder
  // its device, inode and type, since the entries written into it change its size and times.
  bool StillIs(const struct stat& info) const noexcept;
  // Whether `info` is this entry after a rename moved it, which changes its change time (and a
  // folder's times) but nothing else.
  bool MovedIs(const struct stat& info) const noexcept;

  // Fixed little-endian form, kEncodedSize bytes.
  void AppendTo(std::vector<std::uint8_t>& out) const;
  static RestoreEntryIdentity Decode(std::span<const std::uint8_t, kEncodedSize> bytes) noexcept;

  bool operator==(const RestoreEntryIdentity&) const = default;
};

}  // namespace kovra
