#include "core/common/TemporaryFileNames.h"

#include <gtest/gtest.h>

#include <string>

// The names that clean-ups delete by: every name made is recognised, and only names of exactly
// that shape are, since anything else may be the user's.
namespace kovra {
namespace KOVRA_UNITY_ID {

const std::string kHex = "0123456789abcdef0123456789abcdef";

TEST(TemporaryFileNamesTest, MadeNamesAreRecognisedAndLookAlikesAreNot) {
  EXPECT_TRUE(TemporaryFileNames::IsReplaceOf(TemporaryFileNames::ForReplaceOf("note.md"),
                                              "note.md"));
  EXPECT_TRUE(TemporaryFileNames::IsWrittenFile(TemporaryFileNames::ForWrittenFile()));
  EXPECT_TRUE(TemporaryFileNames::IsExtractStaging(TemporaryFileNames::ForExtractStaging("out")));

  const struct {
    std::string name;
    bool replaceOfNote, replace, written, staging;
  } cases[] = {
      {".note.md." + kHex + ".tmp", true, true, false, false},
      {".config.json." + kHex + ".tmp", false, true, false, false},
      {"..lock." + kHex + ".tmp", false, true, false, false},
      {".note.md." + kHex.substr(1) + ".tmp", false, false, false, false},
      {".note.md." + kHex + "0.tmp", false, false, false, false},  // 33 digits
      {".note.md." + kHex + ".tmp.x", false, false, false, false},
      {"note.md." + kHex + ".tmp", false, false, false, false},
      {".." + kHex + ".tmp", false, false, false, false},  // no stem
      {".note.md.0123456789abcdef0123456789abcdeg.tmp", false, false, false, false},
      {".kovra-" + kHex + ".tmp", false, false, true, false},
      {".kovra-" + kHex.substr(1) + ".tmp", false, false, false, false},
      {".kovra-x" + kHex + ".tmp", false, false, false, false},
      {".out.kovra-extract-" + kHex, false, false, false, true},
      {".a.b.kovra-extract-" + kHex, false, false, false, true},
      {"..kovra-extract-" + kHex, false, false, false, false},  // no stem
      {"out.kovra-extract-" + kHex, false, false, false, false},
      {".out.kovra-extract-" + kHex.substr(1), false, false, false, false},
      {".out.kovra-extract-" + kHex + "/", false, false, false, false},
      {".out.kovra-extract-" + kHex + ".tmp", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryFileNames::IsReplaceOf(c.name, "note.md"), c.replaceOfNote);
    EXPECT_EQ(TemporaryFileNames::IsReplace(c.name), c.replace);
    EXPECT_EQ(TemporaryFileNames::IsWrittenFile(c.name), c.written);
    EXPECT_EQ(TemporaryFileNames::IsExtractStaging(c.name), c.staging);
  }
}

// A space rename's folder and a trash root beside one of the same id: made names are taken back,
// a trash root's stem only when its suffix has the exact shape.
TEST(TemporaryFileNamesTest, RenameFoldersAndTrashRootsAreRecognised) {
  EXPECT_TRUE(TemporaryFileNames::IsSpaceRename(TemporaryFileNames::ForSpaceRename()));
  EXPECT_FALSE(TemporaryFileNames::IsSpaceRename("__tmp_rename_x/../other"));
  EXPECT_FALSE(TemporaryFileNames::IsSpaceRename("tmp_rename_" + kHex));
  const std::string id = "20260101T000000000Z";
  const std::string made = TemporaryFileNames::ForTrashRootBeside("/r/tmp/trash/main/" + id);
  EXPECT_EQ(TemporaryFileNames::TrashRootStem(made), "/r/tmp/trash/main/" + id);

  const struct {
    std::string name, stem;
  } cases[] = {
      {id + "_" + kHex, id},
      {id, id},
      {id + "_" + kHex.substr(1), id + "_" + kHex.substr(1)},
      {id + "-" + kHex, id + "-" + kHex},
      {"_" + kHex, "_" + kHex},  // no stem
      {id + "_" + kHex.substr(1) + "g", id + "_" + kHex.substr(1) + "g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryFileNames::TrashRootStem(c.name), c.stem);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra
