#include "core/cas/SpillableTreePayloadWriter.h"

#include <fcntl.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/Utf8Text.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kFileBufferSize = 131072;

}  // namespace

SpillableTreePayloadWriter::SpillableTreePayloadWriter(IIncrementalHasher& hasher,
                                                       std::string spoolDir,
                                                       std::int64_t spillThreshold)
    : hasher_(hasher), spoolDir_(std::move(spoolDir)), threshold_(spillThreshold) {
  if (AsciiText::IsBlank(spoolDir_)) {
    throw ArgumentNullError("The spool folder must not be blank.", "spoolDir");
  }
  inline_.reserve(512);
}

SpillableTreePayloadWriter::~SpillableTreePayloadWriter() {
  try {
    Dispose();
  } catch (...) {
    // The payload is abandoned either way; the spool file is left for the temp folder's clean-up.
  }
}

void SpillableTreePayloadWriter::WriteAscii(std::string_view ascii) {
  Append({reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size()});
}

void SpillableTreePayloadWriter::WriteByte(std::uint8_t value) { Append({&value, 1}); }

void SpillableTreePayloadWriter::WriteVarint32(std::uint32_t value) {
  std::uint8_t bytes[5];
  std::size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<std::uint8_t>(value);
  Append({bytes, count});
}

void SpillableTreePayloadWriter::WriteInt64LE(std::int64_t value) {
  std::uint8_t bytes[8];
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Append({bytes, 8});
}

void SpillableTreePayloadWriter::WriteUtf8(std::string_view text) {
  if (Utf8Text::IsValid(text)) {
    WriteVarint32(static_cast<std::uint32_t>(text.size()));
    Append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return;
  }
  const std::string valid = Utf8Text::ReplaceInvalid(text);
  WriteVarint32(static_cast<std::uint32_t>(valid.size()));
  Append({reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size()});
}

std::span<const std::uint8_t> SpillableTreePayloadWriter::GetInlinePayload() const {
  if (IsSpilled()) return {};
  return inline_;
}

std::optional<std::string> SpillableTreePayloadWriter::SpoolFilePath() {
  if (fd_.IsOpen()) FlushFileBuffer();
  return spoolPath_;
}

void SpillableTreePayloadWriter::Dispose() {
  if (!fd_.IsOpen()) return;
  FlushFileBuffer();
  DurableFiles::Close(fd_, *spoolPath_);
}

void SpillableTreePayloadWriter::Append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (spoolPath_ && !fd_.IsOpen()) {
    throw ObjectDisposedError("Cannot access a disposed object: SpillableTreePayloadWriter.");
  }
  if (fd_.IsOpen()) {
    if (fileBuffer_.size() + bytes.size() > kFileBufferSize) FlushFileBuffer();
    if (bytes.size() >= kFileBufferSize) {
      DurableFiles::WriteAll(fd_.Get(), bytes, *spoolPath_);
    } else {
      fileBuffer_.insert(fileBuffer_.end(), bytes.begin(), bytes.end());
    }
    hasher_.Append(bytes);
    total_ += static_cast<std::int64_t>(bytes.size());
    return;
  }
  inline_.insert(inline_.end(), bytes.begin(), bytes.end());
  hasher_.Append(bytes);
  total_ += static_cast<std::int64_t>(bytes.size());
  if (total_ > threshold_) Spill();
}

void SpillableTreePayloadWriter::Spill() {
  DurableFiles::EnsureDirectories(spoolDir_);
  const std::string path =
      KovraPaths::Combine(spoolDir_, "ktree_" + KovraUuid::NewGuidHex() + ".bin");
  fd_ = DurableFiles::CreateNew(path);
  spoolPath_ = path;
  ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fileBuffer_.reserve(kFileBufferSize);
  DurableFiles::WriteAll(fd_.Get(), inline_, path);
  inline_.clear();
  inline_.shrink_to_fit();
}

void SpillableTreePayloadWriter::FlushFileBuffer() {
  if (fileBuffer_.empty()) return;
  DurableFiles::WriteAll(fd_.Get(), fileBuffer_, *spoolPath_);
  fileBuffer_.clear();
}

}  // namespace kovra
