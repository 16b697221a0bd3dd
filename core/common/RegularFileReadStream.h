#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/common/IReadStream.h"
#include "core/common/UniqueFd.h"

namespace kovra {

// Reads one regular file of the working folder for a save. The file is opened without following
// a final symbolic link and without blocking, and anything that is not a regular file is refused:
// an entry swapped for a link or a FIFO after the walk must neither pull in another file's bytes
// nor hang a worker. Owns the descriptor; one reader at a time.
class RegularFileReadStream final : public IReadStream {
 public:
  // Throws FileNotFoundError, DirectoryNotFoundError, AccessDeniedError or IoError naming the
  // path.
  explicit RegularFileReadStream(std::string path);
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // The file's length when it was opened, less what has been read since.
  std::optional<std::uint64_t> LengthHint() const override;

 private:
  std::string path_;
  UniqueFd fd_;
  std::uint64_t openedLength_ = 0;
  std::uint64_t read_ = 0;
};

}  // namespace kovra
