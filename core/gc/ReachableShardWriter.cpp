#include "core/gc/ReachableShardWriter.h"

#include <vector>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/gc/GcSpillFileReader.h"

namespace kovra {

ReachableShardWriter::ReachableShardWriter(std::string baseFolder, int bucketPrefixLength)
    : GcShardWriter(baseFolder, "reachable", bucketPrefixLength, "ReachableShardWriter"),
      buckets_(std::move(baseFolder), "reachable", bucketPrefixLength, FilesPerWriter(),
               ".txt") {}

ReachableShardWriter::~ReachableShardWriter() = default;

void ReachableShardWriter::Write(std::uint32_t bucket, std::span<const std::uint8_t> id) {
  GcSpillFileWriter& shard = ShardFor(bucket);
  if (id.empty() || id.size() > kMaxIdLength) {
    throw ArgumentOutOfRangeError("A reachable id must be 1 to 4096 bytes long.", "id");
  }
  shard.WriteUInt16(static_cast<std::uint16_t>(bucket));
  shard.WriteUInt16(static_cast<std::uint16_t>(id.size()));
  shard.Write(id);
}

void ReachableShardWriter::SplitShard(GcSpillFileReader& shard, std::stop_token stop) {
  std::vector<std::uint8_t> id;
  std::uint8_t header[4];
  static constexpr std::uint8_t kNewLine[1] = {'\n'};
  for (;;) {
    ThrowIfCancellationRequested(stop);
    if (shard.ReadFully(header) != sizeof header) return;
    const std::uint32_t bucket = header[0] | (header[1] << 8);
    const std::size_t length = header[2] | (header[3] << 8);
    if (length == 0 || length > kMaxIdLength) {
      throw InvalidDataError("Invalid reachable id length in GC temp file.");
    }
    id.resize(length);
    if (shard.ReadFully(id) != length) throw InvalidDataError("Truncated GC temp file (reachable id).");
    GcSpillFileWriter& out = buckets_.GetStream(bucket);
    out.Write(id);
    out.Write(kNewLine);
  }
}

}  // namespace kovra
