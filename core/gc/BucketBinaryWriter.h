#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/gc/GcSpillFileWriter.h"

namespace kovra {

// Appends to per-bucket files folder/<prefix>_<B><extension> while keeping at most `maxOpenFiles`
// of them open (least recently used closed first, at least 4). A bucket closed and needed again
// is reopened for appending, so its records stay in write order, and files written before this
// writer existed are appended to. Closing an evicted file reports its write errors (a lost record
// would make a reachable chunk look like garbage). One thread at a time.
class BucketBinaryWriter {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  BucketBinaryWriter(std::string folder, std::string filePrefix, int bucketPrefixLength,
                     std::size_t maxOpenFiles, std::string extension = ".bin",
                     std::size_t bufferSize = kBufferSize);
  ~BucketBinaryWriter();
  BucketBinaryWriter(const BucketBinaryWriter&) = delete;
  BucketBinaryWriter& operator=(const BucketBinaryWriter&) = delete;

  // The open appending file of `bucket`, opened (and another closed) when needed. IoError.
  GcSpillFileWriter& GetStream(std::uint32_t bucket);
  std::string GetPath(std::uint32_t bucket) const;
  std::size_t OpenFileCount() const noexcept { return open_.size(); }
  // Flushes and closes every open file; the first error is thrown after all were closed.
  void Close();
  // Closes every open file, ignoring errors (the clean-up path).
  void Dispose() noexcept;

 private:
  struct OpenFile {
    std::unique_ptr<GcSpillFileWriter> Writer;
    std::list<std::uint32_t>::iterator Recency;
  };

  std::string folder_;
  std::string filePrefix_;
  int bucketPrefixLength_;
  std::size_t maxOpenFiles_;
  std::string extension_;
  std::size_t bufferSize_;
  std::unordered_map<std::uint32_t, OpenFile> open_;
  std::list<std::uint32_t> recency_;  // most recently used first
};

}  // namespace kovra
