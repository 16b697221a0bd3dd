#include "core/gc/GcShardWriter.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/BucketBinaryWriter.h"
#include "core/gc/GcFileCleanup.h"
#include "core/gc/GcSpillFileReader.h"

namespace kovra {

namespace {
constexpr std::size_t kShardReadBuffer = 256 * 1024;
}

GcShardWriter::GcShardWriter(std::string baseFolder, std::string shardPrefix,
                             int bucketPrefixLength, const char* className)
    : baseFolder_(std::move(baseFolder)),
      bucketPrefixLength_(bucketPrefixLength),
      className_(className),
      shardPrefix_(std::move(shardPrefix)),
      shardsDir_(baseFolder_ + "/_shards") {
  const int bucketBits = 4 * bucketPrefixLength;
  int budgetBits = 0;
  while ((std::size_t{2} << budgetBits) <= FilesPerWriter()) ++budgetBits;
  const int shardBits = std::min({bucketBits, kMaxShardBits, budgetBits});
  shardCount_ = 1 << shardBits;
  shift_ = bucketBits - shardBits;
  DurableFiles::EnsureDirectories(shardsDir_);
  shards_.reserve(static_cast<std::size_t>(shardCount_));
  for (int shard = 0; shard < shardCount_; ++shard) {
    shards_.push_back(std::make_unique<GcSpillFileWriter>(
        ShardPath(shard), GcSpillFileWriter::Mode::Truncate, kShardBufferSize));
  }
}

GcShardWriter::~GcShardWriter() { Dispose(); }

std::size_t GcShardWriter::FilesPerWriter() noexcept {
  return std::clamp<std::size_t>(DescriptorBudget::GcSpillFiles() / 4, 2, kMaxOpenBucketFiles);
}

std::string GcShardWriter::ShardPath(int shard) const {
  return fmt::format("{}/{}_shard_{:02X}.bin", shardsDir_, shardPrefix_, shard);
}

GcSpillFileWriter& GcShardWriter::ShardFor(std::uint32_t bucket) {
  if (closed_) throw ObjectDisposedError(fmt::format("The {} is already flushed or disposed.", className_));
  const std::uint32_t shard = bucket >> shift_;
  if (shard >= static_cast<std::uint32_t>(shardCount_)) throw InvalidDataError("Invalid shard index.");
  return *shards_[shard];
}

void GcShardWriter::CloseShardFiles() {
  closed_ = true;
  for (auto& shard : shards_) shard->Close();
}

void GcShardWriter::FlushToBucketFiles(std::stop_token stop) {
  try {
    if (!closed_) CloseShardFiles();
    for (int shard = 0; shard < shardCount_; ++shard) {
      ThrowIfCancellationRequested(stop);
      const std::string path = ShardPath(shard);
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      if (st.st_size == 0) {
        DurableFiles::RemoveQuietly(path);
        continue;
      }
      {
        GcSpillFileReader reader(path, kShardReadBuffer);
        try {
          SplitShard(reader, stop);
          Buckets().Close();
        } catch (...) {
          Buckets().Dispose();
          throw;
        }
      }
      DurableFiles::RemoveQuietly(path);
    }
  } catch (...) {
    GcFileCleanup::TryDeleteDirectoryBestEffort(shardsDir_);
    throw;
  }
  GcFileCleanup::TryDeleteDirectoryBestEffort(shardsDir_);
}

void GcShardWriter::Dispose() noexcept {
  if (closed_) return;
  closed_ = true;
  for (auto& shard : shards_) {
    try {
      shard->Close();
    } catch (...) {
    }
  }
}

}  // namespace kovra
