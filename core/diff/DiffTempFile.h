#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

// Creates the temporary files of a comparison. A path list or a spill index holds the names of
// a user's files, so each file is new (O_EXCL: never an existing file or a planted link) and
// readable by its owner only (0600), in the repository's tmp folder when the caller names one
// and in the system's temporary folder otherwise. Stateless; any thread.
class DiffTempFile {
 public:
  struct Created {
    std::string Path;
    UniqueFd Fd;  // open for writing
  };

  // `<directory>/<stem><32 hexadecimal digits><extension>`; creates a missing `directory`.
  // Throws the file system's typed error naming the path.
  static Created Create(const std::optional<std::string>& directory, std::string_view stem,
                        std::string_view extension);
};

}  // namespace kovra
