#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gc/GcSpillFileReader.h"

namespace kovra {

// The lines of a spill text file ("\n"-separated; a last line without "\n" counts), read through
// a 64 KiB buffer that grows only for a longer line. Lines are returned without their "\n" and
// are valid until the next call. IoError when the file cannot be read. One thread at a time.
class GcTextLineReader {
 public:
  explicit GcTextLineReader(std::string path);
  // False at the end of the file.
  bool NextLine(std::string_view& line);

 private:
  GcSpillFileReader reader_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace kovra
