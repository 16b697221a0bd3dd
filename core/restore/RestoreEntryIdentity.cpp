#include "core/restore/RestoreEntryIdentity.h"

#include <fcntl.h>

namespace kovra {
namespace {

bool SameEntry(const RestoreEntryIdentity& identity, const struct stat& info) noexcept {
  return identity.Device == static_cast<std::uint64_t>(info.st_dev) &&
         identity.Inode == static_cast<std::uint64_t>(info.st_ino) &&
         (identity.Mode & S_IFMT) == (static_cast<std::uint64_t>(info.st_mode) & S_IFMT);
}

void Put(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

std::uint64_t Get(std::span<const std::uint8_t> bytes) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

RestoreEntryIdentity RestoreEntryIdentity::Of(const struct stat& info) noexcept {
  return {static_cast<std::uint64_t>(info.st_dev),
          static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_mode),
          static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec),
          static_cast<std::int64_t>(info.st_ctim.tv_sec),
          static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

std::optional<RestoreEntryIdentity> RestoreEntryIdentity::At(int folderFd,
                                                             const char* leafName) noexcept {
  struct stat info {};
  if (::fstatat(folderFd, leafName, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return Of(info);
}

bool RestoreEntryIdentity::StillIs(const struct stat& info) const noexcept {
  if (!SameEntry(*this, info)) return false;
  if (IsFolder()) return true;
  return *this == Of(info);
}

bool RestoreEntryIdentity::MovedIs(const struct stat& info) const noexcept {
  if (!SameEntry(*this, info)) return false;
  if (IsFolder()) return true;
  return Size == static_cast<std::int64_t>(info.st_size) &&
         ModifiedSeconds == static_cast<std::int64_t>(info.st_mtim.tv_sec) &&
         ModifiedNanoseconds == static_cast<std::int64_t>(info.st_mtim.tv_nsec);
}

void RestoreEntryIdentity::AppendTo(std::vector<std::uint8_t>& out) const {
  for (const std::uint64_t value :
       {Device, Inode, Mode, static_cast<std::uint64_t>(Size),
        static_cast<std::uint64_t>(ModifiedSeconds),
        static_cast<std::uint64_t>(ModifiedNanoseconds), static_cast<std::uint64_t>(ChangedSeconds),
        static_cast<std::uint64_t>(ChangedNanoseconds)}) {
    Put(out, value);
  }
}

RestoreEntryIdentity RestoreEntryIdentity::Decode(
    std::span<const std::uint8_t, kEncodedSize> bytes) noexcept {
  const auto field = [&](std::size_t i) { return Get(bytes.subspan(i * 8, 8)); };
  return {field(0),
          field(1),
          field(2),
          static_cast<std::int64_t>(field(3)),
          static_cast<std::int64_t>(field(4)),
          static_cast<std::int64_t>(field(5)),
          static_cast<std::int64_t>(field(6)),
          static_cast<std::int64_t>(field(7))};
}

}  // namespace kovra
