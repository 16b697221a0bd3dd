/*
 * Maps bucket numbers to open append files through a hash map, with a recency list choosing which
 * file to close when the limit is passed. Both containers hold the same buckets, and each map
 * entry points at its list node.
 */
#include "core/gc/BucketBinaryWriter.h"

#include <exception>

#include "core/gc/GcBucketFunction.h"

namespace kovra {

BucketBinaryWriter::BucketBinaryWriter(std::string folder, std::string filePrefix,
                                       int bucketPrefixLength, std::size_t maxOpenFiles,
                                       std::string extension, std::size_t bufferSize)
    : folder_(std::move(folder)),
      filePrefix_(std::move(filePrefix)),
      bucketPrefixLength_(bucketPrefixLength),
      maxOpenFiles_(maxOpenFiles < 4 ? 4 : maxOpenFiles),
      extension_(std::move(extension)),
      bufferSize_(bufferSize) {}

BucketBinaryWriter::~BucketBinaryWriter() { Dispose(); }

std::string BucketBinaryWriter::GetPath(std::uint32_t bucket) const {
  return folder_ + "/" + filePrefix_ + "_" +
         GcBucketFunction::FormatBucket(bucket, bucketPrefixLength_) + extension_;
}

GcSpillFileWriter& BucketBinaryWriter::GetStream(std::uint32_t bucket) {
  if (auto it = open_.find(bucket); it != open_.end()) {
    recency_.splice(recency_.begin(), recency_, it->second.Recency);
    return *it->second.Writer;
  }
  // Opened before either container changes, so a failed open leaves no trace in them.
  auto writer = std::make_unique<GcSpillFileWriter>(GetPath(bucket),
                                                    GcSpillFileWriter::Mode::Append, bufferSize_);
  recency_.push_front(bucket);
  GcSpillFileWriter& result = *writer;
  open_.emplace(bucket, OpenFile{std::move(writer), recency_.begin()});
  if (open_.size() > maxOpenFiles_) {
    // The new bucket is at the front and the limit is at least 4, so the victim is never the file
    // about to be returned.
    const std::uint32_t victim = recency_.back();
    recency_.pop_back();
    // Taken out of the map before closing: if Close throws, the victim is already gone from both
    // containers.
    auto node = open_.extract(victim);
    node.mapped().Writer->Close();
  }
  return result;
}

void BucketBinaryWriter::Close() {
  std::exception_ptr first;
  for (auto& [bucket, file] : open_) {
    try {
      file.Writer->Close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // Cleared before the rethrow, so a second Close finds nothing to do.
  open_.clear();
  recency_.clear();
  if (first) std::rethrow_exception(first);
}

void BucketBinaryWriter::Dispose() noexcept {
  try {
    Close();
  } catch (...) {
  }
}

}  // namespace kovra
