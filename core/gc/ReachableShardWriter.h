#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/gc/BucketBinaryWriter.h"
#include "core/gc/GcShardWriter.h"

namespace kovra {

// Spills id lists (chunk ids, tree hashes, content hashes): each record is bucket (uint16), id
// length (uint16) and the id's bytes in a shard file; the flush turns them into text bucket files
// base/reachable_<B>.txt, one id per line, appended. A damaged shard fails the flush with
// "Invalid reachable id length in GC temp file." or "Truncated GC temp file (reachable id).".
// See GcShardWriter for limits and threading.
class ReachableShardWriter final : public GcShardWriter {
 public:
  static constexpr std::size_t kMaxIdLength = 4096;

  ReachableShardWriter(std::string baseFolder, int bucketPrefixLength);
  ~ReachableShardWriter() override;

  // Appends one id. ObjectDisposedError after the flush or Dispose; ArgumentOutOfRangeError for
  // an empty id or one longer than 4096 bytes.
  void Write(std::uint32_t bucket, std::span<const std::uint8_t> id);

 protected:
  void SplitShard(GcSpillFileReader& shard, std::stop_token stop) override;
  BucketBinaryWriter& Buckets() override { return buckets_; }

 private:
  BucketBinaryWriter buckets_;
};

}  // namespace kovra
