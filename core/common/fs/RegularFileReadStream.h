#pragma once

#include <fcntl.h>
#include <time.h>

#include <cstdint>
#include <span>
#include <string>

#include "core/common/IReadStream.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Reads one regular file of the working folder for a save or a comparison. The file is opened
// without following a final symbolic link and without blocking, and anything that is not a
// regular file is refused: an entry swapped for a link, a folder or a FIFO after the walk must
// neither pull in another file's bytes nor hang a worker. Owns the descriptor; one reader at a
// time.
//
// A file no longer than one read asks for is read with that one call: a regular file gives
// fewer bytes than asked only at its end, so once the bytes read reach the length seen at
// opening, a short read ends the stream without a second call. A file shorter than
// kWholeReadBytes that a caller reads in smaller pieces is read whole with one call, into a
// buffer the reading thread lends to one stream at a time, and handed out from there. A stream
// is read and destroyed on the thread that opened it.
class RegularFileReadStream final : public IReadStream {
 public:
  // From this length on the kernel is told the file is read sequentially.
  static constexpr std::uint64_t kSequentialHintBytes = 1u << 20;
  static constexpr std::uint64_t kWholeReadBytes = 128u << 10;

  // Opens `path`. With `folderFd` an open folder that `path` lies directly in, the file is
  // opened by its name (the last segment of `path`) from that folder, so nothing on the way to
  // it is resolved again. Throws NotARegularFileError when something else stands there now,
  // FileNotFoundError, DirectoryNotFoundError, AccessDeniedError, PathTooLongError or IoError,
  // naming the path.
  explicit RegularFileReadStream(std::string path, int folderFd = AT_FDCWD);
  // Opens `relativePath` below the open folder `rootFd` in one call that follows no link
  // anywhere on the way and stays below the folder (OpenBelowRoot::OpenDescending); `path` is the
  // file's full path, for messages. A folder on the way replaced by a link since the walk saw it
  // reads as DirectoryNotFoundError, as a folder removed does; the file itself replaced by one
  // as NotARegularFileError. Otherwise as above; only where OpenBelowRoot::Available.
  RegularFileReadStream(std::string path, int rootFd, const std::string& relativePath);
  ~RegularFileReadStream() override;
  RegularFileReadStream(const RegularFileReadStream&) = delete;
  RegularFileReadStream& operator=(const RegularFileReadStream&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // The file's length when it was opened, less what has been handed out since.
  std::optional<std::uint64_t> LengthHint() const override;
  // The length and last-write time the open file had when it was opened.
  std::uint64_t OpenedLength() const noexcept { return openedLength_; }
  const struct timespec& OpenedLastWrite() const noexcept { return openedLastWrite_; }

 private:
  // One read(2) into `buffer` (at most `size` bytes), repeated when interrupted; a descriptor
  // that refuses to read without blocking is made blocking. Counts the bytes into read_ and sets
  // atEnd_ on a short read at or past the opened length. Throws IoError naming the path.
  std::size_t ReadFromFile(std::uint8_t* buffer, std::size_t size);
  // Reads the whole file into the thread's buffer, when no other stream holds it.
  void ReadWhole();
  void GiveBackBuffer() noexcept;
  [[noreturn]] void ThrowOpenFailure(int error) const;
  // Takes over the open `fd` and looks at what it is.
  void Adopt(int fd);

  std::string path_;
  UniqueFd fd_;
  std::uint64_t openedLength_ = 0;
  struct timespec openedLastWrite_ {};
  std::uint64_t read_ = 0;  // bytes taken from the file, handed out or held
  bool atEnd_ = false;
  bool blocking_ = false;
  bool wholeReadDecided_ = false;
  bool* lent_ = nullptr;  // the thread buffer's flag while this stream holds it
  std::span<const std::uint8_t> held_;  // read whole and not handed out yet
};

}  // namespace kovra
