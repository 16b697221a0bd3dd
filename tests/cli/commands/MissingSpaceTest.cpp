#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// A space that was never made holds no snapshots: every command that resolves a selector in a
// space it names says so in the same words and exits 4, with nothing written.
TEST(MissingSpaceTest, EveryCommandSaysTheSpaceHasNoSnapshots) {
  SnapshotWorkspace w;
  WriteFile(w / "a.txt", "a");
  w.Save();
  WriteFile(w / "a.txt", "b");
  w.Save();
  TempDir out;
  const std::vector<std::vector<std::string>> commands{
      {"diff", "nosuch", "@0", "@1"},
      {"diff", "@0", "@1", "--l-space", "nosuch"},
      {"diff-file", "--space", "nosuch", "@0", "@1", "a.txt"},
      {"diff-text", "--space", "nosuch", "@0", "@1", "a.txt"},
      {"autonote", "--space", "nosuch", "--primary", "@0", "--secondary", "@1", "--append"},
      {"verify", "--space", "nosuch", "@0"},
      {"validate", "--space", "nosuch", "@0"},
      {"extract", "--space", "nosuch", "--output", (out / "x").string(), "@0"},
      {"restore", "--space", "nosuch", "@0"},
      {"repair", "estimate", "--space", "nosuch", "@0"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1]);
    const auto r = w.Kovra(command);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "Error: No snapshots found for space 'nosuch'.\n")) << r.err;
  }
  EXPECT_EQ(test::ReadFile(w / "a.txt"), "b");
}

}  // namespace
}  // namespace kovra
