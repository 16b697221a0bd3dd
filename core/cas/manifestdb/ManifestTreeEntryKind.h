#pragma once

#include <cstdint>

namespace kovra {

// The kind of a tree entry; the values are the kind bytes of the tree payload format.
enum class ManifestTreeEntryKind : std::uint8_t { File = 1, Directory = 2, Symlink = 3 };

}  // namespace kovra
