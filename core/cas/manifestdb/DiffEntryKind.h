#pragma once

#include <cstdint>

namespace kovra {

// The kind of an entry in a comparison. The manifest's comparison listing yields files and
// symbolic links only; directories are listed separately.
enum class DiffEntryKind : std::int32_t { RegularFile = 0, Symlink = 1, Directory = 2 };

}  // namespace kovra
