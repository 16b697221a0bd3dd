#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/fs/UniqueFd.h"
#include "core/diff/DiffPathSink.h"

namespace kovra {

// A result path list kept in a temporary file, for lists without a limit: memory holds only the
// count and the file offset of every `stride`-th record, so random access reads at most `stride`
// records. Records follow each other without a header: the UTF-8 byte length as a 32-bit
// little-endian signed integer, then the bytes. Appends go through a 1 MiB buffer; the first
// read flushes and closes the writer, after which Add throws ObjectDisposedError. Destruction
// (or Dispose) deletes the file. One thread at a time. File-system failures throw IoError and
// its kinds naming the file.
class DiskBackedStringList final : public DiffPathSink {
 public:
  static constexpr std::int32_t kDefaultStride = 1024;

  // A new list in a new file (see DiffTempFile); a stride of 0 or less counts as 1024.
  static std::unique_ptr<DiskBackedStringList> CreateTemp(
      const std::optional<std::string>& directory, std::int32_t stride = kDefaultStride);
  ~DiskBackedStringList() override;
  DiskBackedStringList(const DiskBackedStringList&) = delete;
  DiskBackedStringList& operator=(const DiskBackedStringList&) = delete;

  void Add(std::string path) override;
  std::size_t Count() override { return count_; }
  std::string At(std::size_t index) override;
  void ForEach(const std::function<void(const std::string&)>& visit) override;

  // Flushes and closes the writer; nothing can be added afterwards.
  void EnsureWriteClosed();
  // Closes the writer and deletes the file; each step on its own, failures ignored.
  void Dispose() noexcept;
  const std::string& FilePath() const noexcept { return path_; }

 private:
  DiskBackedStringList(std::string path, UniqueFd writer, std::int32_t stride);
  void FlushBuffer();

  std::string path_;
  UniqueFd writer_;
  bool writerClosed_ = false;
  bool disposed_ = false;
  std::int32_t stride_;
  std::vector<char> buffer_;
  std::uint64_t writtenBytes_ = 0;  // bytes appended so far, buffered ones included
  std::size_t count_ = 0;
  std::vector<std::uint64_t> offsets_;  // of records 0, stride, 2 x stride, ...
};

}  // namespace kovra
