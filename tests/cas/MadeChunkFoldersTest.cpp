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
  const std::string abcd = kRoot + "/AB/CD";
  const std::vector<Case> cases = {
      {"both levels made", "ABCD12", abcd, {kRoot + "/AB", abcd}, true, true},
      {"with the root before them", "ABCD12", abcd, {kRoot, kRoot + "/AB", abcd}, true, true},
      {"only the second level made", "ABCD12", abcd, {abcd}, true, false},
      {"only the first level made", "ABCD12", abcd, {kRoot + "/AB"}, false, true},
      {"nothing made", "ABCD12", abcd, {}, false, false},
      {"another store's folders", "ABCD12", abcd, {"/elsewhere/AB", "/elsewhere/AB/CD"}, false,
       false},
      {"lowercase id", "abcd12", kRoot + "/ab/cd", {kRoot + "/ab", kRoot + "/ab/cd"}, false,
       false},
      {"id too short for fan-out", "AB", kRoot, {"/repo/.kovra/store", kRoot}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeChunkFolders made;
    made.Note(c.id, c.folder, c.made);
    EXPECT_EQ(made.MadeSecond(c.id), c.madeSecond);
    EXPECT_FALSE(made.MadeFirstOnly(c.id) && c.madeSecond);
    const std::string sibling = c.id.substr(0, 2) + "EF99";
    EXPECT_EQ(made.MadeFirstOnly(sibling), c.madeFirstOnlyForSibling);
    EXPECT_FALSE(made.MadeSecond(sibling));
  }
}

// A second-level folder made later turns "first level only" into "made" for its ids alone.
TEST(MadeChunkFoldersTest, ASecondLevelFolderMadeLaterIsKnownForItsIdsOnly) {
  MadeChunkFolders made;
  made.Note("AB0000", kRoot + "/AB/00", {kRoot + "/AB", kRoot + "/AB/00"});
  EXPECT_TRUE(made.MadeFirstOnly("ABFF00"));
  made.Note("ABFF00", kRoot + "/AB/FF", {kRoot + "/AB/FF"});
  EXPECT_TRUE(made.MadeSecond("ABFF00"));
  EXPECT_TRUE(made.MadeSecond("AB0011"));
  EXPECT_FALSE(made.MadeFirstOnly("ABFF11"));
  EXPECT_TRUE(made.MadeFirstOnly("AB1200"));
  EXPECT_FALSE(made.MadeFirstOnly("FF0000"));
  EXPECT_FALSE(made.MadeSecond("00AB00"));
}

}  // namespace
}  // namespace kovra
