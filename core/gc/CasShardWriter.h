#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/gc/BucketBinaryWriter.h"
#include "core/gc/GcShardWriter.h"

namespace kovra {

// Spills chunk-file records: bucket (uint16), id length (int32), id (UTF-8), size (int64), path
// length (int32), path (UTF-8, absent when empty) in a shard file; the flush turns them into
// record bucket files base/<prefix>_<B>.bin (the same record without the bucket), appended. A
// damaged shard fails the flush with "Truncated GC temp file (cas idLen|cas size|cas pathLen|cas
// payload).", "Invalid objectId length in GC temp file." or "Invalid filePath length in GC temp
// file.". See GcShardWriter for limits and threading.
class CasShardWriter final : public GcShardWriter {
 public:
  CasShardWriter(std::string baseFolder, std::string filePrefix, int bucketPrefixLength);
  ~CasShardWriter() override;

  // Appends one record. ObjectDisposedError after the flush or Dispose; ArgumentOutOfRangeError
  // for an id outside 1..4096 bytes or a path over 1,000,000 bytes.
  void WriteRecord(std::uint32_t bucket, std::string_view objectId, std::int64_t sizeBytes,
                   std::string_view filePath);

 protected:
  void SplitShard(GcSpillFileReader& shard, std::stop_token stop) override;
  BucketBinaryWriter& Buckets() override { return buckets_; }

 private:
  BucketBinaryWriter buckets_;
};

}  // namespace kovra
