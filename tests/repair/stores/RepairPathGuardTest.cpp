#include "core/repair/stores/RepairPathGuard.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(RepairPathGuardTest, AcceptsOnlyPathsBelowTheFolder) {
  struct Row {
    std::string path, folder;
    bool inside;
  };
  for (const Row& row : {
           Row{"/r/run/backup/a.zst", "/r/run/backup", true},
           Row{"/r/run/backup/a.zst", "/r/run/backup/", true},
           Row{"/r/run/backup/x/../a.zst", "/r/run/backup", true},
           Row{"/r/run/backup", "/r/run/backup", false},
           Row{"/r/run/backup2/a.zst", "/r/run/backup", false},
           Row{"/r/run/backup/../a.zst", "/r/run/backup", false},
       }) {
    if (row.inside) {
      EXPECT_NO_THROW(RepairPathGuard::EnsureInsideDirectory(row.path, row.folder, "m"))
          << row.path;
    } else {
      try {
        RepairPathGuard::EnsureInsideDirectory(row.path, row.folder, "outside");
        ADD_FAILURE() << row.path;
      } catch (const AccessDeniedError& e) {
        EXPECT_TRUE(AsciiText::StartsWith(e.what(), "outside: /r/")) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace kovra
