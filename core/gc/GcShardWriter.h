#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/gc/GcSpillFileWriter.h"

namespace kovra {

class BucketBinaryWriter;
class GcSpillFileReader;

// The shared half of the two sharded spill writers (ReachableShardWriter, CasShardWriter).
// Records are appended to a fixed set of shard files base/_shards/<prefix>_shard_<SS>.bin (a
// bucket goes to shard bucket >> shift); FlushToBucketFiles then closes them and splits each
// shard into the per-bucket files, appending, and deletes the shards.
//
// Resources are fixed whatever the repository's size: at most FilesPerWriter() shard files (64 at
// most) of 128 KiB buffer each are open while adding, and a flush keeps at most as many bucket
// files of 64 KiB open. Three writers adding at once and one of them flushing stay within gc's
// share of the descriptor limit (DescriptorBudget::GcSpillFiles). One thread at a time.
class GcShardWriter {
 public:
  static constexpr int kMaxShardBits = 6;
  static constexpr std::size_t kShardBufferSize = 128 * 1024;
  static constexpr std::size_t kMaxOpenBucketFiles = 64;

  // The spill files one writer may hold open: a quarter of gc's share of the descriptor limit,
  // at least 2 and at most 64.
  static std::size_t FilesPerWriter() noexcept;

  virtual ~GcShardWriter();
  GcShardWriter(const GcShardWriter&) = delete;
  GcShardWriter& operator=(const GcShardWriter&) = delete;

  // Closes the shard files and splits them into bucket files; afterwards adding fails. Damaged
  // shard records are InvalidDataError; write errors IoError; OperationCanceledError when `stop`
  // is requested. The _shards folder is removed whether the flush succeeds or not.
  void FlushToBucketFiles(std::stop_token stop);
  // Closes the shard files when the flush has not (best effort); splits and deletes nothing.
  void Dispose() noexcept;

  int ShardCount() const noexcept { return shardCount_; }
  int Shift() const noexcept { return shift_; }
  const std::string& ShardsDir() const noexcept { return shardsDir_; }
  std::string ShardPath(int shard) const;

 protected:
  // Creates base/_shards and opens (truncating) every shard file.
  GcShardWriter(std::string baseFolder, std::string shardPrefix, int bucketPrefixLength,
                const char* className);
  // The shard file for `bucket`, after checking the writer is open.
  GcSpillFileWriter& ShardFor(std::uint32_t bucket);
  // Copies the records of one shard into bucket files; returns at the clean end of the shard.
  virtual void SplitShard(GcSpillFileReader& shard, std::stop_token stop) = 0;
  // The bucket files of the flush in progress.
  virtual BucketBinaryWriter& Buckets() = 0;

  const std::string baseFolder_;
  const int bucketPrefixLength_;

 private:
  void CloseShardFiles();

  const char* className_;
  std::string shardPrefix_;
  std::string shardsDir_;
  int shardCount_;
  int shift_;
  std::vector<std::unique_ptr<GcSpillFileWriter>> shards_;
  bool closed_ = false;
};

}  // namespace kovra
