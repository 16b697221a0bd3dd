#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kovra {

// Writes a file's content front to back into an open, empty file and leaves every block-aligned
// run of zero bytes of a whole block or more out as a hole: the writer seeks past it instead of
// writing it, and Finish sets the file's length, so a file that ends in a hole is as long as its
// content. A file system that keeps no holes stores zeros there, so the content read back is the
// same either way; one that does keeps a sparse file's allocation as small as it was when saved.
// Zeros that do not fill an aligned block (at either end of a run, or where the content was
// handed over in appends that split a block) are written as they are.
//
// The block is the file system's preferred I/O size for the file (st_blksize). A caller that
// writes many files onto one file system learns it once, from the first writer's Block, and
// hands it to the next ones, which then spend no call on it. Does not own the descriptor; one
// thread, one file. Failures are FileErrors types naming `path`.
class SparseFileWriter {
 public:
  // `block` 0 learns the block from `fd` (one fstat; 4096 when the file system gives none).
  SparseFileWriter(int fd, std::string path, std::size_t block = 0);
  SparseFileWriter(const SparseFileWriter&) = delete;
  SparseFileWriter& operator=(const SparseFileWriter&) = delete;

  // Appends `bytes` to the content.
  void Append(std::span<const std::uint8_t> bytes);
  // Gives the file the length of everything appended; call once, after the last Append.
  void Finish();
  // Bytes appended so far, holes included.
  std::int64_t Length() const noexcept { return length_; }
  // The block whole zero runs are measured in.
  std::size_t Block() const noexcept { return block_; }

 private:
  // Writes `bytes` at the end of the content, after seeking past the hole before them.
  void WriteData(std::span<const std::uint8_t> bytes);

  int fd_;
  std::string path_;
  std::size_t block_;
  std::int64_t length_ = 0;
  std::int64_t hole_ = 0;  // zeros at the end of the content not yet sought past
};

}  // namespace kovra
