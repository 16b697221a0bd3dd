#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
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

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::test
