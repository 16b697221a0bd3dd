#include "core/common/sqlite/SqliteConfinedVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace kovra {
namespace {

constexpr const char* kVfsName = "kovra-confined";
sqlite3_vfs* systemVfs = nullptr;

// A file opened through this layer: the system layer's own file object follows this header in
// the memory SQLite gives (szOsFile covers both), and every call is passed on to it.
struct ConfinedFile {
  sqlite3_file base;
  sqlite3_file* inner;
  // As SQLite gave it to xOpen; it stays valid until xClose.
  const char* name;
  bool readOnly;
  // Set when a read-only connection was told its index cannot be set up; every further map
  // must say so too until the index is unmapped (SQLite's rule for such an answer).
  bool indexInMemory;
  // The "-shm" file, opened for allocating ahead; -1 while not open.
  int indexFd;
};

constexpr std::size_t kInnerOffset =
    (sizeof(ConfinedFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

ConfinedFile& Of(sqlite3_file* file) { return *reinterpret_cast<ConfinedFile*>(file); }
sqlite3_file* Inner(sqlite3_file* file) { return Of(file).inner; }
const sqlite3_io_methods& InnerMethods(sqlite3_file* file) { return *Inner(file)->pMethods; }

void CloseIndexFd(ConfinedFile& file) {
  if (file.indexFd >= 0) ::close(file.indexFd);
  file.indexFd = -1;
}

enum class Reservation { Done, NoRoom, NotPossible };

// Allocates bytes [offset, offset + length) of the "-shm" file, which SQLite has opened (and so
// made) by the time it is asked to map a region.
Reservation ReserveIndex(ConfinedFile& file, off_t offset, off_t length) {
  if (file.name == nullptr) return Reservation::NotPossible;
  if (file.indexFd < 0) {
    const std::string index = std::string(file.name) + "-shm";
    file.indexFd = ::open(index.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (file.indexFd < 0) return Reservation::NotPossible;
  }
  int result = 0;
  do {
    result = ::fallocate(file.indexFd, 0, offset, length);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Reservation::Done;
  if (errno != ENOSPC && errno != EDQUOT) return Reservation::NotPossible;
  // A region allocated already needs nothing more, whatever fallocate makes of a full disk.
  const off_t hole = ::lseek(file.indexFd, offset, SEEK_HOLE);
  return hole >= offset + length ? Reservation::Done : Reservation::NoRoom;
}

int ConfinedShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  ConfinedFile& self = Of(file);
  *mapped = nullptr;
  if (self.indexInMemory) return SQLITE_READONLY_CANTINIT;
  // Mapping without extending opens the index (SQLite makes and sizes it then) and maps a region
  // that exists already, holes and all.
  const int code = InnerMethods(file).xShmMap(Inner(file), region, size, 0, mapped);
  if (code != SQLITE_OK) return code;
  // Every connection stores into the first region (its read marks), only a writer into the
  // others; a hole is read as zeros without harm.
  if (extend == 0 && region != 0) return SQLITE_OK;
  // A reader asks for the first region without extending and, finding none, would take the
  // write lock and extend it after all: the one point where it can still be told to read the
  // log into its own memory instead. A writer extends it under the write lock.
  const bool readerOpening = self.readOnly && region == 0 && extend == 0;
  if (*mapped == nullptr && extend == 0 && !readerOpening) return SQLITE_OK;
  const off_t offset = static_cast<off_t>(region) * size;
  switch (ReserveIndex(self, offset, size)) {
    case Reservation::Done:
    case Reservation::NotPossible:
      if (*mapped != nullptr) return SQLITE_OK;
      return InnerMethods(file).xShmMap(Inner(file), region, size, extend, mapped);
    case Reservation::NoRoom:
      *mapped = nullptr;
      if (readerOpening) {
        self.indexInMemory = true;
        return SQLITE_READONLY_CANTINIT;
      }
      return SQLITE_FULL;
  }
  return SQLITE_FULL;
}

int ConfinedShmUnmap(sqlite3_file* file, int deleteFlag) {
  ConfinedFile& self = Of(file);
  self.indexInMemory = false;
  CloseIndexFd(self);
  return InnerMethods(file).xShmUnmap(Inner(file), deleteFlag);
}

int ConfinedClose(sqlite3_file* file) {
  CloseIndexFd(Of(file));
  const int code = InnerMethods(file).xClose(Inner(file));
  file->pMethods = nullptr;
  return code;
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return InnerMethods(f).xRead(Inner(f), out, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return InnerMethods(f).xWrite(Inner(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return InnerMethods(f).xTruncate(Inner(f), size);
}
int Sync(sqlite3_file* f, int flags) { return InnerMethods(f).xSync(Inner(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return InnerMethods(f).xFileSize(Inner(f), size);
}
int Lock(sqlite3_file* f, int level) { return InnerMethods(f).xLock(Inner(f), level); }
int Unlock(sqlite3_file* f, int level) { return InnerMethods(f).xUnlock(Inner(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return InnerMethods(f).xCheckReservedLock(Inner(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return InnerMethods(f).xFileControl(Inner(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return InnerMethods(f).xSectorSize(Inner(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return InnerMethods(f).xDeviceCharacteristics(Inner(f));
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return InnerMethods(f).xShmLock(Inner(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { InnerMethods(f).xShmBarrier(Inner(f)); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return InnerMethods(f).xFetch(Inner(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return InnerMethods(f).xUnfetch(Inner(f), offset, page);
}

const sqlite3_io_methods kConfinedMethods = {
    3,        ConfinedClose, Read,          Write,          Truncate,
    Sync,     FileSize,      Lock,          Unlock,         CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ConfinedShmMap, ShmLock,
    ShmBarrier, ConfinedShmUnmap, Fetch,    Unfetch,
};

int ConfinedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  ConfinedFile& self = Of(file);
  self.base.pMethods = nullptr;
  self.inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerOffset);
  self.name = name;
  self.indexInMemory = false;
  self.indexFd = -1;
  int opened = 0;
  const int code = systemVfs->xOpen(systemVfs, name, self.inner, flags, &opened);
  if (outFlags != nullptr) *outFlags = opened;
  self.readOnly = (opened & SQLITE_OPEN_READONLY) != 0;
  // The system layer sets its methods whenever the file needs closing, also after a failure.
  if (self.inner->pMethods == nullptr) return code;
  // SQLite's own file layer is of the third version; an older one is not worth wrapping.
  if (self.inner->pMethods->iVersion < 3) {
    self.inner->pMethods->xClose(self.inner);
    return SQLITE_CANTOPEN;
  }
  self.base.pMethods = &kConfinedMethods;
  return code;
}

int ConfinedFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::string_view given(name);
  if (!given.starts_with(SqliteConfinedVfs::kFolderDescriptorPrefix)) {
    return systemVfs->xFullPathname(systemVfs, name, size, out);
  }
  if (given.size() + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, given.size() + 1);
  return SQLITE_OK;
}

}  // namespace

const char* SqliteConfinedVfs::Name() {
  static std::once_flag once;
  std::call_once(once, [] {
    systemVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs confined = *systemVfs;
    confined.zName = kVfsName;
    confined.pNext = nullptr;
    confined.szOsFile = static_cast<int>(kInnerOffset) + systemVfs->szOsFile;
    confined.xOpen = ConfinedOpen;
    confined.xFullPathname = ConfinedFullPathname;
    sqlite3_vfs_register(&confined, 0);
  });
  return kVfsName;
}

}  // namespace kovra
