#include "core/gc/GcReachableIdSet.h"

#include "core/common/Cancellation.h"
#include "core/common/Utf8Text.h"
#include "core/gc/GcTextLineReader.h"

namespace kovra {

namespace {

std::string_view StripControlAndBlanks(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.remove_suffix(1);
  return line;
}

}  // namespace

void GcReachableIdSet::LoadFromFile(const std::string& path, std::stop_token stop) {
  GcTextLineReader reader(path);
  std::string_view line;
  std::size_t count = 0;
  while (reader.NextLine(line)) {
    if ((++count & 1023) == 0) ThrowIfCancellationRequested(stop);
    line = StripControlAndBlanks(line);
    if (line.empty()) continue;
    bool ascii = true;
    for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      Add(line);
    } else {
      Add(Utf8Text::ReplaceInvalid(line));
    }
  }
  ThrowIfCancellationRequested(stop);
}

}  // namespace kovra
