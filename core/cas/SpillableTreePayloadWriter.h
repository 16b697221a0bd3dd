#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/IIncrementalHasher.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Writes one tree payload, hashing every byte as it goes, in memory while it is small and in a
// spool file `<spoolDir>/ktree_<32 hex>.bin` once it grows past the threshold (strictly more
// bytes than the threshold). It knows nothing of the payload layout: the caller writes the magic,
// version, count and entries with the primitives below. The hasher is the caller's: appended to,
// never finalised. One writer belongs to one thread. File-system failures propagate from the
// write that caused them as IoError (or a subclass); the spool file is then left for the temp
// folder's clean-up. The spool file is scratch and never flushed to the disk; whoever takes
// SpoolFilePath owns (and deletes) it.
class SpillableTreePayloadWriter {
 public:
  // ArgumentNullError ("spoolDir") for a blank folder. Creates nothing until a spill.
  SpillableTreePayloadWriter(IIncrementalHasher& hasher, std::string spoolDir,
                             std::int64_t spillThreshold);
  ~SpillableTreePayloadWriter();
  SpillableTreePayloadWriter(const SpillableTreePayloadWriter&) = delete;
  SpillableTreePayloadWriter& operator=(const SpillableTreePayloadWriter&) = delete;

  // One byte per character (its low 8 bits).
  void WriteAscii(std::string_view ascii);
  void WriteByte(std::uint8_t value);
  // Unsigned LEB128, shortest form (1 to 5 bytes).
  void WriteVarint32(std::uint32_t value);
  void WriteInt64LE(std::int64_t value);
  // UTF-8 byte length as WriteVarint32, then the bytes; invalid UTF-8 is written with U+FFFD in
  // place of each invalid sequence, as the payload codec does.
  void WriteUtf8(std::string_view text);

  // The bytes written so far while not spilled; empty once spilled. Valid until the next write.
  std::span<const std::uint8_t> GetInlinePayload() const;
  bool IsSpilled() const noexcept { return fd_.IsOpen() || spoolPath_.has_value(); }
  // The spool file after a spill, with every byte written so far in it; none before.
  std::optional<std::string> SpoolFilePath();
  std::int64_t TotalBytes() const noexcept { return total_; }
  // Writes what is buffered to the spool file and closes it; never deletes it. A second call does
  // nothing. The destructor disposes and swallows errors; call Dispose to see them.
  void Dispose();

 private:
  void Append(std::span<const std::uint8_t> bytes);
  void Spill();
  void FlushFileBuffer();

  IIncrementalHasher& hasher_;
  std::string spoolDir_;
  std::int64_t threshold_;
  std::vector<std::uint8_t> inline_;
  std::vector<std::uint8_t> fileBuffer_;
  UniqueFd fd_;
  std::optional<std::string> spoolPath_;
  std::int64_t total_ = 0;
};

}  // namespace kovra
