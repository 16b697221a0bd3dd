#include "core/common/SparseFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kFallbackBlock = 4096;

bool AllZero(const std::uint8_t* bytes, std::size_t size) {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

}  // namespace

SparseFileWriter::SparseFileWriter(int fd, std::string path, std::size_t block)
    : fd_(fd), path_(std::move(path)), block_(block) {
  if (block_ != 0) return;
  struct stat info {};
  block_ = ::fstat(fd_, &info) == 0 && info.st_blksize > 0
               ? static_cast<std::size_t>(info.st_blksize)
               : kFallbackBlock;
}

void SparseFileWriter::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto intoBlock = static_cast<std::size_t>(length_ % static_cast<std::int64_t>(block_));
    std::size_t take = 0;
    bool zeros = false;
    if (intoBlock != 0) {
      // The rest of a block begun before: not a whole block, so written as it is.
      take = std::min(block_ - intoBlock, bytes.size());
    } else if (bytes.size() >= block_ && AllZero(bytes.data(), block_)) {
      zeros = true;
      take = block_;
      while (bytes.size() - take >= block_ && AllZero(bytes.data() + take, block_)) take += block_;
    } else {
      // Whole blocks holding data, up to the next zero block, and the bytes short of a last whole block.
      take = std::min(block_, bytes.size());
      while (bytes.size() - take >= block_ && !AllZero(bytes.data() + take, block_)) {
        take += block_;
      }
      if (bytes.size() - take < block_) take = bytes.size();
    }
    if (zeros) {
      hole_ += static_cast<std::int64_t>(take);
      length_ += static_cast<std::int64_t>(take);
    } else {
      WriteData(bytes.first(take));
    }
    bytes = bytes.subspan(take);
  }
}

void SparseFileWriter::WriteData(std::span<const std::uint8_t> bytes) {
  if (hole_ > 0) {
    if (::lseek(fd_, static_cast<off_t>(hole_), SEEK_CUR) < 0) {
      FileErrors::ThrowForErrno(errno, "seek in", path_);
    }
    hole_ = 0;
  }
  DurableFiles::WriteAll(fd_, bytes, path_);
  length_ += static_cast<std::int64_t>(bytes.size());
}

void SparseFileWriter::Finish() {
  if (hole_ == 0) return;
  if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
    FileErrors::ThrowForErrno(errno, "set the length of", path_);
  }
  hole_ = 0;
}

}  // namespace kovra
