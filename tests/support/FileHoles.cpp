#include "support/FileHoles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "core/common/fs/UniqueFd.h"

namespace kovra::test {

std::int64_t FirstHoleOf(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) throw std::runtime_error("Cannot open " + path.string() + ".");
  const off_t hole = ::lseek(fd.Get(), 0, SEEK_HOLE);
  if (hole < 0) throw std::runtime_error("Cannot seek to the first hole of " + path.string() + ".");
  return hole;
}

bool KeepsHolesOf4096Bytes(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "hole-probe";
  bool keeps = false;
  {
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.IsOpen()) throw std::runtime_error("Cannot create " + probe.string() + ".");
    struct stat info {};
    // One block of data, a block left out, and a last byte.
    keeps = ::write(fd.Get(), std::string(4096, 'x').data(), 4096) == 4096 &&
            ::pwrite(fd.Get(), "x", 1, 8192) == 1 && ::fstat(fd.Get(), &info) == 0 &&
            info.st_blksize == 4096;
  }
  keeps = keeps && FirstHoleOf(probe) == 4096;
  std::filesystem::remove(probe);
  return keeps;
}

}  // namespace kovra::test
