/*
 * Decodes bucket records one after another from a forward-only stream. The header call leaves the
 * stream at the path bytes, so the path must be read or skipped before the next header, or path
 * bytes would be taken for an id length.
 */
#include "core/gc/BinaryBucketReader.h"

#include "core/common/KovraErrors.h"
#include "core/gc/GcSpillFileReader.h"

namespace kovra {

namespace {

std::int64_t Little(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  // Runs from the highest byte down: 01 02 00 00 becomes 0x0201, which is 513.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int64_t>(value);
}

}  // namespace

bool BinaryBucketReader::TryReadRecordHeader(Header& header) {
  std::uint8_t field[8];
  if (stream_.ReadFully(std::span(field, 4)) != 4) return false;
  const auto idLength = static_cast<std::int32_t>(Little(field, 4));
  // Checked before the resize, so a damaged length cannot cause a huge allocation; FF FF FF FF
  // arrives as -1.
  if (idLength <= 0 || idLength > kMaxIdLength) {
    throw InvalidDataError("Invalid objectId length in GC temp file.");
  }
  id_.resize(static_cast<std::size_t>(idLength));
  if (stream_.ReadFully(id_) != id_.size()) throw InvalidDataError("Truncated GC temp file (objectId).");
  if (stream_.ReadFully(std::span(field, 8)) != 8) throw InvalidDataError("Truncated GC temp file (size).");
  header.SizeBytes = Little(field, 8);
  if (stream_.ReadFully(std::span(field, 4)) != 4) {
    throw InvalidDataError("Truncated GC temp file (path length).");
  }
  const auto pathLength = static_cast<std::int32_t>(Little(field, 4));
  if (pathLength < 0 || pathLength > kMaxPathLength) {
    throw InvalidDataError("Invalid filePath length in GC temp file.");
  }
  // A view into `id_`, which the next header overwrites.
  header.Id = id_;
  header.PathLength = pathLength;
  return true;
}

std::span<const std::uint8_t> BinaryBucketReader::ReadPathBytes(std::int32_t length) {
  if (length <= 0) return {};
  path_.resize(static_cast<std::size_t>(length));
  if (stream_.ReadFully(path_) != path_.size()) throw InvalidDataError("Truncated GC temp file (path).");
  // The view is overwritten by the next non-empty path read.
  return path_;
}

void BinaryBucketReader::SkipPathBytes(std::int32_t length) {
  if (length <= 0) return;
  stream_.Skip(static_cast<std::uint64_t>(length));
}

}  // namespace kovra
