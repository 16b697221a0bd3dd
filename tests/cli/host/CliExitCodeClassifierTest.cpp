/*
 * Pins how a failure becomes a process exit code. One test sends bare messages through
 * FromMessage; the other sends exceptions through FromException, both as objects and as
 * exception_ptr, where certain exact types decide before the message is looked at. The second
 * argument is the fallback code, returned when nothing matches.
 */
#include "cli/host/CliExitCodeClassifier.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Some rows pin precedence: a message that both escapes the workspace and "was not found" gives 5,
// not 4. Others pin limits: "out of range" gives 4 for a snapshot index or selector, but a bare
// "Value is out of range." falls back to 1.
TEST(CliExitCodeClassifierTest, MessagePhrasesDecideTheCode) {
  const struct {
    std::string message;
    int code;
  } cases[] = {
      {"Path escapes workspace: ../x", 5},
      {"The target escapes workspace root and was not found.", 5},
      {"The path 'a' is under .kovra and is not allowed.", 5},
      {"The output folder must not be under the Kovra root.", 5},
      {"Restore was BLOCKED FOR SAFETY.", 5},
      {"SafetyBlocked: The file 'x' was not found.", 5},
      {"Manifest DB not found at '/w/.kovra/store/manifests/manifest.db'.", 4},
      {"The folder does not exist.", 4},
      {"It does NOT EXIST.", 4},
      {"No snapshots in space 'main'.", 4},
      {"No snapshot id matches 'abc'.", 4},
      {"Workspace .kovra is missing.", 4},
      {"manifest.db is missing.", 4},
      {"Snapshots dir missing: x", 4},
      {"Index 3 is out of range for space 'main'.", 4},
      {"Snapshot index @9 is out of range. Max is '@2'.", 4},
      {"Snapshot selector '@9' is out of range. Max is '@2'.", 4},
      {"Invalid snapshot selector 'x'. Use @N, a full id or a unique id prefix.", 1},
      {"Value is out of range.", 1},
      {"Snapshot id prefix 'abc' is ambiguous.", 1},
      {"", 1},
      {"   ", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CliExitCodeClassifier::FromMessage(c.message, 1), c.code) << c.message;
  }
  // A fallback other than 1 shows that the argument itself is returned.
  EXPECT_EQ(CliExitCodeClassifier::FromMessage("plain failure", 2), 2);
}

// Adds nothing to its base, so only the dynamic type differs.
class DerivedFileNotFoundError : public FileNotFoundError {
 public:
  using FileNotFoundError::FileNotFoundError;
};

TEST(CliExitCodeClassifierTest, OnlyTheExactNotFoundTypesCountBeforeTheMessage) {
  // The type wins here, since this message alone would give 5.
  EXPECT_EQ(CliExitCodeClassifier::FromException(FileNotFoundError("blocked for safety"), 1), 4);
  EXPECT_EQ(CliExitCodeClassifier::FromException(DirectoryNotFoundError("gone"), 1), 4);
  // A derived type is judged by its message: "gone" matches no phrase and gives 1, while "x not
  // found" gives 4.
  EXPECT_EQ(CliExitCodeClassifier::FromException(DerivedFileNotFoundError("gone"), 1), 1);
  EXPECT_EQ(CliExitCodeClassifier::FromException(DerivedFileNotFoundError("x not found"), 1), 4);
  EXPECT_EQ(CliExitCodeClassifier::FromException(IoError("Path escapes workspace."), 1), 5);
  EXPECT_EQ(CliExitCodeClassifier::FromException(
                std::make_exception_ptr(DirectoryNotFoundError("gone")), 1),
            4);
  // A thrown int has no message and a null pointer holds no exception, so both end in the
  // fallback.
  EXPECT_EQ(CliExitCodeClassifier::FromException(std::make_exception_ptr(42), 1), 1);
  EXPECT_EQ(CliExitCodeClassifier::FromException(std::exception_ptr(), 1), 1);
}

}  // namespace
}  // namespace kovra
