#include "core/diff/DiskBackedStringList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/diff/DiffTempFile.h"

namespace kovra {
namespace {

constexpr std::size_t kBufferSize = 1u << 20;

// Reads the records of a list file from one offset on through a 1 MiB buffer.
class RecordReader {
 public:
  RecordReader(const std::string& path, std::uint64_t offset) : path_(path), offset_(offset) {
    for (;;) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) {
        fd_ = UniqueFd(fd);
        break;
      }
      if (errno != EINTR) FileErrors::ThrowForErrno(errno, "open", path);
    }
    buffer_.resize(kBufferSize);
  }

  std::string Next() {
    char lengthBytes[4];
    ReadExactly(lengthBytes, sizeof lengthBytes);
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::uint32_t>(static_cast<unsigned char>(lengthBytes[i])) << (8 * i);
    }
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      throw InvalidDataError("The path list file '" + path_ + "' holds a negative record length.");
    }
    std::string text(length, '\0');
    if (length > 0) ReadExactly(text.data(), length);
    return text;
  }

 private:
  void ReadExactly(char* out, std::size_t size) {
    while (size > 0) {
      if (position_ == end_) Refill();
      const std::size_t take = std::min(size, end_ - position_);
      std::memcpy(out, buffer_.data() + position_, take);
      position_ += take;
      out += take;
      size -= take;
    }
  }

  void Refill() {
    for (;;) {
      const ssize_t read =
          ::pread(fd_.Get(), buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
      if (read < 0) {
        if (errno == EINTR) continue;
        FileErrors::ThrowForErrno(errno, "read", path_);
      }
      if (read == 0) {
        throw EndOfStreamError("The path list file '" + path_ + "' ended before its last record.");
      }
      offset_ += static_cast<std::uint64_t>(read);
      position_ = 0;
      end_ = static_cast<std::size_t>(read);
      return;
    }
  }

  const std::string& path_;
  UniqueFd fd_;
  std::uint64_t offset_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::unique_ptr<DiskBackedStringList> DiskBackedStringList::CreateTemp(
    const std::optional<std::string>& directory, std::int32_t stride) {
  auto created = DiffTempFile::Create(directory, "kovra-diff-list-", ".bin");
  return std::unique_ptr<DiskBackedStringList>(
      new DiskBackedStringList(std::move(created.Path), std::move(created.Fd), stride));
}

DiskBackedStringList::DiskBackedStringList(std::string path, UniqueFd writer, std::int32_t stride)
    : path_(std::move(path)), writer_(std::move(writer)), stride_(stride > 0 ? stride : kDefaultStride) {
  buffer_.reserve(kBufferSize);
}

DiskBackedStringList::~DiskBackedStringList() { Dispose(); }

void DiskBackedStringList::Add(std::string path) {
  if (writerClosed_ || disposed_) {
    throw ObjectDisposedError("DiskBackedStringList is closed for writing.");
  }
  if (count_ % static_cast<std::size_t>(stride_) == 0) offsets_.push_back(writtenBytes_);
  const auto length = static_cast<std::uint32_t>(path.size());
  char lengthBytes[4];
  for (int i = 0; i < 4; ++i) lengthBytes[i] = static_cast<char>(length >> (8 * i));
  if (buffer_.size() + sizeof lengthBytes + path.size() > kBufferSize) FlushBuffer();
  buffer_.insert(buffer_.end(), lengthBytes, lengthBytes + sizeof lengthBytes);
  if (path.size() > kBufferSize) {
    FlushBuffer();
    DurableFiles::WriteAll(writer_.Get(),
                           {reinterpret_cast<const std::uint8_t*>(path.data()), path.size()}, path_);
  } else {
    buffer_.insert(buffer_.end(), path.begin(), path.end());
  }
  writtenBytes_ += sizeof lengthBytes + path.size();
  ++count_;
}

void DiskBackedStringList::FlushBuffer() {
  if (buffer_.empty()) return;
  DurableFiles::WriteAll(writer_.Get(),
                         {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()},
                         path_);
  buffer_.clear();
}

void DiskBackedStringList::EnsureWriteClosed() {
  if (writerClosed_) return;
  if (disposed_) throw ObjectDisposedError("DiskBackedStringList is disposed.");
  FlushBuffer();
  DurableFiles::Close(writer_, path_);
  writerClosed_ = true;
}

std::string DiskBackedStringList::At(std::size_t index) {
  if (index >= count_) {
    throw ArgumentOutOfRangeError("Index is outside the list of paths.", "index");
  }
  EnsureWriteClosed();
  const std::size_t first = index / static_cast<std::size_t>(stride_);
  RecordReader reader(path_, offsets_[first]);
  std::string record;
  for (std::size_t i = first * static_cast<std::size_t>(stride_); i <= index; ++i) {
    record = reader.Next();
  }
  return record;
}

void DiskBackedStringList::ForEach(const std::function<void(const std::string&)>& visit) {
  EnsureWriteClosed();
  if (count_ == 0) return;
  RecordReader reader(path_, 0);
  for (std::size_t i = 0; i < count_; ++i) visit(reader.Next());
}

void DiskBackedStringList::Dispose() noexcept {
  if (disposed_) return;
  disposed_ = true;
  writer_.Reset();
  writerClosed_ = true;
  DurableFiles::RemoveQuietly(path_);
}

}  // namespace kovra
