#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/scan/ListedFolder.h"

namespace kovra {

// One file handed to the save workers. A value type.
struct WorkingFolderFileItem {
  std::string LogicalPath;
  std::string PhysicalPath;
  std::int64_t Length = 0;
  std::int64_t LastWriteTimeUtc = 0;  // ticks
  // The open folder the walk listed the file in (WorkingFolderEntry::Folder); null when the file
  // is to be opened by PhysicalPath.
  std::shared_ptr<const ListedFolder> Folder;

  // The same file, however it is reached.
  bool operator==(const WorkingFolderFileItem& other) const {
    return LogicalPath == other.LogicalPath && PhysicalPath == other.PhysicalPath &&
           Length == other.Length && LastWriteTimeUtc == other.LastWriteTimeUtc;
  }
};

}  // namespace kovra
