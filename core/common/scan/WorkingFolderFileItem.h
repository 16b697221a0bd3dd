#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One file handed to the save workers. A value type.
struct WorkingFolderFileItem {
  std::string LogicalPath;
  std::string PhysicalPath;
  std::int64_t Length = 0;
  std::int64_t LastWriteTimeUtc = 0;  // ticks

  bool operator==(const WorkingFolderFileItem&) const = default;
};

}  // namespace kovra
