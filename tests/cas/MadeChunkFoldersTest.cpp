#include "core/cas/MadeChunkFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra {
namespace KOVRA_UNITY_ID {

const std::string kRoot = "/repo/.kovra/store/cas";

// What a store learns from the folders it reports made on the way to a chunk file's folder, and
// what it then answers for that id and for ids sharing only the first-level folder.
TEST(MadeChunkFoldersTest, OnlyTheIdsOwnFanOutFoldersReportedMadeAreKnownAsMade) {
  struct Case {
    const char* name;
    std::string id;
    std::string folder;
    std::vector<std::string> made;
    bool madeSecond;
    bool madeFirstOnlyForSibling;  // asked for an id in the same first-level folder
  };
  const std::string abcd = kRoot + "/ab/cd";
  const std::vector<Case> cases = {
      {"both levels made", "abcd12", abcd, {kRoot + "/ab", abcd}, true, true},
      {"with the root before them", "abcd12", abcd, {kRoot, kRoot + "/ab", abcd}, true, true},
      {"only the second level made", "abcd12", abcd, {abcd}, true, false},
      {"only the first level made", "abcd12", abcd, {kRoot + "/ab"}, false, true},
      {"nothing made", "abcd12", abcd, {}, false, false},
      {"another store's folders", "abcd12", abcd, {"/elsewhere/ab", "/elsewhere/ab/cd"}, false,
       false},
      {"uppercase id", "ABCD12", kRoot + "/AB/CD", {kRoot + "/AB", kRoot + "/AB/CD"}, false,
       false},
      {"id too short for fan-out", "ab", kRoot, {"/repo/.kovra/store", kRoot}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeChunkFolders made;
    made.Note(c.id, c.folder, c.made);
    EXPECT_EQ(made.MadeSecond(c.id), c.madeSecond);
    EXPECT_FALSE(made.MadeFirstOnly(c.id) && c.madeSecond);
    const std::string sibling = c.id.substr(0, 2) + "ef" + "99";
    EXPECT_EQ(made.MadeFirstOnly(sibling), c.madeFirstOnlyForSibling);
    EXPECT_FALSE(made.MadeSecond(sibling));
  }
}

// A second-level folder made later turns "first level only" into "made" for its ids alone.
TEST(MadeChunkFoldersTest, ASecondLevelFolderMadeLaterIsKnownForItsIdsOnly) {
  MadeChunkFolders made;
  made.Note("ab0000", kRoot + "/ab/00", {kRoot + "/ab", kRoot + "/ab/00"});
  EXPECT_TRUE(made.MadeFirstOnly("abff00"));
  made.Note("abff00", kRoot + "/ab/ff", {kRoot + "/ab/ff"});
  EXPECT_TRUE(made.MadeSecond("abff00"));
  EXPECT_TRUE(made.MadeSecond("ab0011"));
  EXPECT_FALSE(made.MadeFirstOnly("abff11"));
  EXPECT_TRUE(made.MadeFirstOnly("ab1200"));
  EXPECT_FALSE(made.MadeFirstOnly("ff0000"));
  EXPECT_FALSE(made.MadeSecond("00ab00"));
}

}  // namespace
}  // namespace kovra
