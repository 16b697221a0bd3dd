/*
 * Writes chunk records in two stages. WriteRecord appends each record, led by its bucket number,
 * to a shard file shared by buckets; SplitShard later reads a shard in order and appends each
 * record to its own bucket file without that number. What remains is the layout BinaryBucketReader
 * expects, and both sides use its length limits.
 */
#include "core/gc/CasShardWriter.h"

#include <span>
#include <vector>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/gc/BinaryBucketReader.h"
#include "core/gc/GcSpillFileReader.h"

namespace kovra {

namespace {

std::int64_t ReadLittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int64_t>(value);
}

}  // namespace

// The base is initialised before `buckets_`, so the strings are moved from only after the base has
// received them.
CasShardWriter::CasShardWriter(std::string baseFolder, std::string filePrefix,
                               int bucketPrefixLength)
    : GcShardWriter(baseFolder, filePrefix, bucketPrefixLength, "CasShardWriter"),
      buckets_(std::move(baseFolder), std::move(filePrefix), bucketPrefixLength,
               FilesPerWriter(), ".bin") {}

CasShardWriter::~CasShardWriter() = default;

void CasShardWriter::WriteRecord(std::uint32_t bucket, std::string_view objectId,
                                 std::int64_t sizeBytes, std::string_view filePath) {
  GcSpillFileWriter& shard = ShardFor(bucket);
  // Both lengths are checked before the first write, so a rejected record leaves no partial bytes
  // in the shard.
  if (objectId.empty() || objectId.size() > static_cast<std::size_t>(BinaryBucketReader::kMaxIdLength)) {
    throw ArgumentOutOfRangeError("A chunk id must be 1 to 4096 bytes long.", "objectId");
  }
  if (filePath.size() > static_cast<std::size_t>(BinaryBucketReader::kMaxPathLength)) {
    throw ArgumentOutOfRangeError("A chunk file path must be at most 1,000,000 bytes long.",
                                  "filePath");
  }
  // Two bytes hold the bucket number, which must therefore be at most 65,535.
  shard.WriteUInt16(static_cast<std::uint16_t>(bucket));
  shard.WriteInt32(static_cast<std::int32_t>(objectId.size()));
  shard.Write(objectId);
  shard.WriteInt64(sizeBytes);
  shard.WriteInt32(static_cast<std::int32_t>(filePath.size()));
  if (!filePath.empty()) shard.Write(filePath);
}

void CasShardWriter::SplitShard(GcSpillFileReader& shard, std::stop_token stop) {
  std::vector<std::uint8_t> payload;
  std::uint8_t field[8];
  // Moves one variable-length field through `payload`, which is reused so that its capacity
  // carries over between records.
  const auto copy = [&](GcSpillFileWriter& out, std::size_t length) {
    payload.resize(length);
    if (shard.ReadFully(payload) != length) throw InvalidDataError("Truncated GC temp file (cas payload).");
    out.Write(payload);
  };
  for (;;) {
    // Tested between records, so cancellation never stops in the middle of one.
    ThrowIfCancellationRequested(stop);
    // Running out here is the normal end of the shard; running out in a later field is an error.
    if (shard.ReadFully(std::span(field, 2)) != 2) return;
    // Low byte first: 34 12 gives bucket 0x1234.
    const auto bucket = static_cast<std::uint32_t>(field[0] | (field[1] << 8));
    // The reference is used for this record only, since the next GetStream may close the file to
    // make room.
    GcSpillFileWriter& out = buckets_.GetStream(bucket);
    if (shard.ReadFully(std::span(field, 4)) != 4) throw InvalidDataError("Truncated GC temp file (cas idLen).");
    out.Write(std::span<const std::uint8_t>(field, 4));
    const auto idLength = static_cast<std::int32_t>(ReadLittleEndian(field, 4));
    if (idLength < 1 || idLength > BinaryBucketReader::kMaxIdLength) {
      throw InvalidDataError("Invalid objectId length in GC temp file.");
    }
    copy(out, static_cast<std::size_t>(idLength));
    if (shard.ReadFully(std::span(field, 8)) != 8) throw InvalidDataError("Truncated GC temp file (cas size).");
    out.Write(std::span<const std::uint8_t>(field, 8));
    if (shard.ReadFully(std::span(field, 4)) != 4) throw InvalidDataError("Truncated GC temp file (cas pathLen).");
    out.Write(std::span<const std::uint8_t>(field, 4));
    const auto pathLength = static_cast<std::int32_t>(ReadLittleEndian(field, 4));
    if (pathLength < 0 || pathLength > BinaryBucketReader::kMaxPathLength) {
      throw InvalidDataError("Invalid filePath length in GC temp file.");
    }
    // An empty path has no bytes after its zero length, matching WriteRecord.
    if (pathLength > 0) copy(out, static_cast<std::size_t>(pathLength));
  }
}

}  // namespace kovra
