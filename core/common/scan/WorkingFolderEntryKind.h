#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

// What a working-folder entry is. The values are stable; consumers switch on them.
enum class WorkingFolderEntryKind : std::int32_t {
  RegularFile = 0,       // a regular file (the first name met of a multiply linked one)
  RealDirectory = 1,     // a folder, not a link to one; also the folder boundary entries
  SymlinkFile = 2,       // a link whose target is a regular file
  SymlinkDirectory = 3,  // a link whose target is a folder
  SymlinkUnknown = 4,    // a link whose target is missing, a loop, unreadable or neither kind
  SpecialFile = 5,       // a FIFO, device, socket, or an entry the scan cannot save (see reason)
  Hardlink = 6,          // a further name of a multiply linked file met earlier in the walk
};

// The member name, as the entry's text form writes it.
std::string_view ToString(WorkingFolderEntryKind kind);

}  // namespace kovra
