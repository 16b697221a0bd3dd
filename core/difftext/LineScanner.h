#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/difftext/ConfinedFile.h"
#include "core/difftext/LineIndex.h"

namespace kovra {

// The line rules of LineIndexBuilder applied to a file's bytes handed over in file order, in
// pieces of any size: a line ends at LF, at CR, or at CR followed by LF (also when the two arrive
// in different pieces), the terminator is not part of it, and per line it keeps the offset, the
// length and the FNV-1a 64 hash. The scan stops at the first NUL byte or at the first line past
// the limit. Lets a caller that already holds the bytes (a snapshot side being written out)
// index them on the way instead of reading the file again.
//
// A value for one thread; no failures of its own.
class LineScanner {
 public:
  // `maxLines` <= 0 means no limit other than LineIndexBuilder::kMaxIndexableLines.
  // `expectedBytes` (the file's size, when known) reserves room for its lines.
  LineScanner(std::int64_t maxLines, std::int64_t expectedBytes);

  // Scans the next bytes of the file. False once the scan has stopped; later bytes are ignored.
  bool Scan(const std::uint8_t* bytes, std::size_t size);
  bool Stopped() const noexcept { return binary_ || tooMany_; }
  // Bytes scanned, up to where the scan stopped; bytes handed over, all of them.
  std::int64_t Position() const noexcept { return position_; }
  std::int64_t Received() const noexcept { return received_; }
  std::int64_t LineCount() const noexcept { return static_cast<std::int64_t>(lines_.size()); }

  // Ends the scan at the end of the file (its last line may lack a terminator) and gives the
  // result, whose index reads the line texts back from `file`.
  LineIndexBuildResult Finish(const ConfinedFile& file) &&;

 private:
  bool AddLine();

  std::int64_t limit_;
  std::vector<LineInfo> lines_;
  std::int64_t position_ = 0;
  std::int64_t received_ = 0;
  std::int64_t lineStart_ = 0;
  std::int64_t lineLength_ = 0;
  std::uint64_t hash_;
  bool afterCr_ = false;
  bool binary_ = false;
  bool tooMany_ = false;
};

}  // namespace kovra
