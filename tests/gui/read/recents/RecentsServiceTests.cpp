/*
 * Drives the static recents list through Touch, Top, Load, Save and Clear, and compares both the
 * order in memory and the bytes of kovra/recents.txt. The list belongs to the process and not to
 * an object, so each test depends on the fixture emptying it. Touch and Top work on memory alone;
 * Load and Save are the steps that reach the file, whose place follows the user folders set up for
 * the test.
 */
#include "gui/read/recents/RecentsService.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/common/KovraErrors.h"
#include "gui/support/ScopedUserFolders.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedUserFolders;
using test::WriteFile;
using List = std::vector<std::string>;

// Clears at both ends because the list outlives the test object. folders_ is built before the
// constructor body and destroyed after the destructor body, so both calls run while the test
// folders are in place.
class RecentsServiceTest : public ::testing::Test {
 protected:
  RecentsServiceTest() { RecentsService::Clear(); }
  ~RecentsServiceTest() override { RecentsService::Clear(); }
  fs::path File() const { return fs::path(folders_.DataHome()) / "kovra/recents.txt"; }

  ScopedUserFolders folders_;
};

TEST_F(RecentsServiceTest, TouchMovesTheFolderFirstAndKeepsTheLimit) {
  // before and after are written newest first, as Top returns them. An equal entry is replaced by
  // the new spelling: touching "/home/a/proj/" drops "/home/a/proj". A max below 1 still keeps the
  // touched folder.
  struct Case {
    const char* name;
    List before;
    std::string path;
    int max;
    List after;
  };
  const Case cases[] = {
      {"new folder", {"/a", "/b"}, "/c", 20, {"/c", "/a", "/b"}},
      {"trailing slash is the same entry", {"/home/a/proj", "/b"}, "/home/a/proj/", 20,
       {"/home/a/proj/", "/b"}},
      {"case differs", {"/home/a/proj"}, "/Home/a/proj", 20, {"/Home/a/proj", "/home/a/proj"}},
      {"surrounding blanks are the same entry", {"/a", "/b"}, " /b ", 20, {" /b ", "/a"}},
      {"already first", {"/a", "/b", "/c"}, "/a", 20, {"/a", "/b", "/c"}},
      {"max zero keeps one", {"/a", "/b"}, "/c", 0, {"/c"}},
      {"negative max keeps one", {"/a"}, "/c", -3, {"/c"}},
      {"cut to max", {"/a", "/b", "/c"}, "/d", 2, {"/d", "/a"}},
      {"blank is ignored", {"/a"}, "  ", 20, {"/a"}},
      {"empty is ignored", {"/a"}, "", 20, {"/a"}},
  };
  for (const Case& c : cases) {
    RecentsService::Clear();
    // Touch puts its folder first, so the list is fed backwards: for {"/a", "/b"} it touches "/b",
    // then "/a".
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) RecentsService::Touch(*it, 20);
    RecentsService::Touch(c.path, c.max);
    // Asking for 100 exceeds every list here, so surplus entries would show.
    EXPECT_EQ(RecentsService::Top(100), c.after) << c.name;
  }
}

TEST_F(RecentsServiceTest, TopCopiesAtMostTheAskedNumber) {
  for (const char* p : {"/c", "/b", "/a"}) RecentsService::Touch(p, 20);
  EXPECT_EQ(RecentsService::Top(-1), List{});
  EXPECT_EQ(RecentsService::Top(0), List{});
  EXPECT_EQ(RecentsService::Top(2), (List{"/a", "/b"}));
  // The returned list is a copy and keeps its three entries after Clear.
  List copy = RecentsService::Top(5);
  EXPECT_EQ(copy, (List{"/a", "/b", "/c"}));
  RecentsService::Clear();
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(RecentsService::Top(5), List{});
}

TEST_F(RecentsServiceTest, SavesWithAByteOrderMarkOneLineEachAndLoadsItBack) {
  for (const char* p : {"/b", "/a b/é"}) RecentsService::Touch(p, 20);
  RecentsService::Save();
  EXPECT_EQ(ReadFile(File()), "\xEF\xBB\xBF/a b/é\n/b\n");
  // One directory entry means that Save leaves no helper file beside recents.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()),
            1);
  RecentsService::Clear();
  RecentsService::Load();
  EXPECT_EQ(RecentsService::Top(20), (List{"/a b/é", "/b"}));

  // Saving an empty list still writes the file, with the mark alone, so the old entries do not
  // come back at the next Load.
  RecentsService::Clear();
  RecentsService::Save();
  EXPECT_EQ(ReadFile(File()), "\xEF\xBB\xBF");
}

TEST_F(RecentsServiceTest, LoadTrimsDropsBlankAndRepeatedLinesThenKeepsTwenty) {
  // Trimming also removes the "\r". "/first/" repeats "/first", and the spelling read first stays.
  // Two entries remain, which leaves 18 of the 20 places for "/p0" to "/p17".
  std::string text = "  /first  \r\n\n   \n/first/\n/dup\n/dup\n";
  for (int i = 0; i < 30; ++i) text += "/p" + std::to_string(i) + "\n";
  WriteFile(File(), text);
  RecentsService::Load();
  List expected = {"/first", "/dup"};
  for (int i = 0; i < 18; ++i) expected.push_back("/p" + std::to_string(i));
  EXPECT_EQ(RecentsService::Top(100), expected);

  // Without a byte-order mark and without a last line feed, too.
  WriteFile(File(), "/x\n/y");
  // Load replaces the list: none of the twenty earlier entries remains.
  RecentsService::Load();
  EXPECT_EQ(RecentsService::Top(100), (List{"/x", "/y"}));
}

TEST_F(RecentsServiceTest, AMissingOrUnreadableFileLeavesTheListAlone) {
  RecentsService::Touch("/kept", 20);
  RecentsService::Load();
  EXPECT_EQ(RecentsService::Top(5), List{"/kept"});
  // A folder at the file's own path makes reading and writing fail without depending on access
  // rights.
  fs::create_directories(File());
  RecentsService::Load();
  EXPECT_EQ(RecentsService::Top(5), List{"/kept"});
  // Saving over a folder fails and says so; the list stays.
  EXPECT_THROW(RecentsService::Save(), KovraError);
  EXPECT_EQ(RecentsService::Top(5), List{"/kept"});
}

TEST_F(RecentsServiceTest, WithoutADataFolderNothingIsReadAndSavingFails) {
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::unsetenv("HOME");
  // With a relative XDG_DATA_HOME and no HOME there is no usable data folder. Touch still works
  // since it needs no file; Load passes silently, while Save has to report the failure.
  RecentsService::Touch("/kept", 20);
  RecentsService::Load();
  EXPECT_EQ(RecentsService::Top(5), List{"/kept"});
  EXPECT_THROW(RecentsService::Save(), IoError);
}

}  // namespace
}  // namespace kovra::gui
