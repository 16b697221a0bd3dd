#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// A file whose content is stored and recorded, as the save reports it to the tree it builds. The
// views point into the reporter's data and last only for the call they are passed to.
struct CompletedFile {
  std::string_view LogicalPath;
  std::string_view ContentHash;
  std::int64_t Length = 0;
  std::int64_t LastWriteUtcTicks = 0;
};

}  // namespace kovra
