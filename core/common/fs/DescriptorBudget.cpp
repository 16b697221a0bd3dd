#include "core/common/fs/DescriptorBudget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace kovra {
namespace {

std::size_t ReadLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  if (limit.rlim_cur == RLIM_INFINITY) return DescriptorBudget::kUnlimited;
  return std::max<std::size_t>(1, static_cast<std::size_t>(limit.rlim_cur));
}

std::size_t ShareOf(std::size_t divisor) noexcept {
  const std::size_t limit = DescriptorBudget::Limit();
  const std::size_t shared = limit - std::min(DescriptorBudget::kReserved, limit / 2);
  return std::max<std::size_t>(1, shared / divisor);
}

}  // namespace

void DescriptorBudget::RaiseToHardLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A hard limit of RLIM_INFINITY is refused as a soft one by Linux above its own ceiling
  // (fs.nr_open); that ceiling then is the most the process can have.
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && limit.rlim_max == RLIM_INFINITY) {
    limit.rlim_cur = kUnlimited;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void DescriptorBudget::GrowTableAhead() noexcept {
  // A descriptor at the table's last place makes the kernel grow the table to hold it; closing
  // it leaves the table as large, since tables never shrink.
  const int last = static_cast<int>(std::min(kTableAhead, ReadLimit())) - 1;
  for (const int open : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
    const int copy = ::fcntl(open, F_DUPFD_CLOEXEC, last);
    if (copy >= 0) {
      ::close(copy);
      return;
    }
    if (errno != EBADF) return;
  }
}

std::size_t DescriptorBudget::Limit() noexcept {
  static const std::size_t limit = ReadLimit();
  return limit;
}

std::size_t DescriptorBudget::FolderCaches() noexcept { return ShareOf(4); }

SharedAllowance& DescriptorBudget::KeptFolders() noexcept {
  static SharedAllowance allowance(std::min(FolderCaches(), kMostKeptFolders));
  return allowance;
}

std::size_t DescriptorBudget::WalkFolders() noexcept { return ShareOf(16); }

std::size_t DescriptorBudget::ChunkPresenceFolders() noexcept { return ShareOf(16); }

std::size_t DescriptorBudget::GcSpillFiles() noexcept { return ShareOf(4); }

bool DescriptorBudget::IsRanOut(int error) noexcept { return error == EMFILE || error == ENFILE; }

std::string DescriptorBudget::RanOutText(int error) {
  if (error == ENFILE) {
    return "The system ran out of file descriptors (the system-wide limit on open files was "
           "reached); close other programs or raise fs.file-max, then try again.";
  }
  return fmt::format(
      "kovra ran out of file descriptors (its limit on open files is {}); raise the limit "
      "(ulimit -n) and try again.",
      Limit());
}

}  // namespace kovra
