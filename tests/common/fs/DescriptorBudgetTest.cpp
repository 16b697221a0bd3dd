#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/scan/LinuxIoFailure.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

using ::testing::HasSubstr;

TEST(DescriptorBudgetTest, SharesLeaveHalfTheLimitForEverythingElse) {
  const std::size_t limit = DescriptorBudget::Limit();
  const std::size_t reserved = std::min(DescriptorBudget::kReserved, limit / 2);
  // A save: the folder caches, the walk's kept and listed-ahead folders, the presence probe take
  // at most half of what the reserve leaves; gc's spill files a quarter of it.
  EXPECT_LE(DescriptorBudget::FolderCaches() + 2 * DescriptorBudget::WalkFolders() +
                DescriptorBudget::ChunkPresenceFolders(),
            std::max<std::size_t>(4, (limit - reserved) / 2));
  EXPECT_LE(DescriptorBudget::GcSpillFiles(), std::max<std::size_t>(1, (limit - reserved) / 4));
  EXPECT_GE(DescriptorBudget::FolderCaches(), (limit - reserved) / 4);
}

// A call that failed for want of descriptors says so, in each place that turns an errno into a
// message; the other errors keep their own cause.
TEST(DescriptorBudgetTest, RunningOutOfDescriptorsIsNamedAsTheCause) {
  struct Case {
    const char* name;
    std::function<void(int)> fail;
  };
  const std::vector<Case> cases = {
      {"file", [](int e) { FileErrors::ThrowForErrno(e, "open", "/w/a"); }},
      {"listing", [](int e) { LinuxIoFailure::ThrowListing("/w/d", true, e); }},
      {"reading a listing", [](int e) { LinuxIoFailure::ThrowListing("/w/d", false, e); }},
      {"lstat", [](int e) { LinuxIoFailure::ThrowFailFast("/w/a", "lstat", e); }},
  };
  const std::string limit = std::to_string(DescriptorBudget::Limit());
  for (const auto& c : cases) {
    for (const int error : {EMFILE, ENFILE, EIO}) {
      std::string message;
      try {
        c.fail(error);
      } catch (const IoError& e) {
        message = e.what();
      }
      if (error == EMFILE) {
        EXPECT_THAT(message, HasSubstr("kovra ran out of file descriptors (its limit on open "
                                       "files is " + limit + ")"))
            << c.name;
      } else if (error == ENFILE) {
        EXPECT_THAT(message, HasSubstr("The system ran out of file descriptors")) << c.name;
      } else {
        EXPECT_THAT(message, ::testing::Not(HasSubstr("file descriptors"))) << c.name;
        EXPECT_FALSE(message.empty()) << c.name;
      }
      EXPECT_THAT(message, HasSubstr("/w/")) << c.name;
    }
  }
  std::string listing;
  try {
    LinuxIoFailure::ThrowListing("/w/d", true, EIO);
  } catch (const IoError& e) {
    listing = e.what();
  }
  EXPECT_EQ(listing, "Failed to enumerate entries under '/w/d': Input/output error.");
}

// The size of this process's descriptor table, from /proc/self/status ("FDSize:").
long DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

// In a child of its own, which has one thread and the table it was forked with, under each soft
// limit: the table holds kTableAhead descriptors afterwards, or as many as the limit allows.
TEST(DescriptorBudgetTest, TheTableIsGrownAheadToWhatTheLimitAllows) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const rlim_t soft : {rlim_t{300}, rlim_t{DescriptorBudget::kTableAhead}}) {
    if (limit.rlim_max < soft) continue;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit lowered = limit;
      lowered.rlim_cur = soft;
      if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(3);
      DescriptorBudget::GrowTableAhead();
      ::_exit(DescriptorTableSize() >= static_cast<long>(soft) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "soft limit " << soft;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
