#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kovra {

class GcSpillFileReader;

// Reads the records of a record bucket file (cas_<B>.bin, garbage_<B>.bin): id length (int32,
// 1..4096), id bytes, size (int64), path length (int32, 0..1,000,000), path bytes; little-endian.
// After a header the caller calls exactly one of ReadPathBytes and SkipPathBytes. Damaged files
// are InvalidDataError with "Invalid objectId length in GC temp file.", "Truncated GC temp file
// (objectId|size|path length|path|skip).", "Invalid filePath length in GC temp file.". The stream
// belongs to the caller. One thread at a time.
class BinaryBucketReader {
 public:
  static constexpr std::int32_t kMaxIdLength = 4096;
  static constexpr std::int32_t kMaxPathLength = 1'000'000;

  struct Header {
    std::span<const std::uint8_t> Id;  // valid until the next call
    std::int64_t SizeBytes = 0;
    std::int32_t PathLength = 0;
  };

  explicit BinaryBucketReader(GcSpillFileReader& stream) : stream_(stream) {}

  // False at the end of the records (also when the 4-byte id length is cut off).
  bool TryReadRecordHeader(Header& header);
  std::span<const std::uint8_t> ReadPathBytes(std::int32_t length);
  void SkipPathBytes(std::int32_t length);

 private:
  GcSpillFileReader& stream_;
  std::vector<std::uint8_t> id_;
  std::vector<std::uint8_t> path_;
};

}  // namespace kovra
