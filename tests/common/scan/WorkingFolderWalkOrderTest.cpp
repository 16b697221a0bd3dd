#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/FolderListingPrefetch.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// An independent walk that lists every folder only when it gets there, in the documented order:
// a folder's own entries in listing order, then its sub-folders, the last listed first. Names
// starting with `hidden` (when given) are left out, folders with all below them.
void ListWhenReached(const fs::path& physical, const std::string& logical,
                     std::vector<std::string>& out, const std::string& hidden = "") {
  out.push_back(logical + "|enter");
  DIR* dir = opendir(physical.c_str());
  ASSERT_NE(dir, nullptr) << physical;
  std::vector<std::string> folders;
  while (const dirent* listed = readdir(dir)) {
    const std::string name = listed->d_name;
    if (name == "." || name == "..") continue;
    if (!hidden.empty() && name.starts_with(hidden)) continue;
    const std::string path = Join(logical, name);
    struct stat info {};
    ASSERT_EQ(lstat((physical / name).c_str(), &info), 0);
    if (S_ISDIR(info.st_mode)) {
      out.push_back(path + "|dir");
      folders.push_back(name);
    } else if (S_ISLNK(info.st_mode)) {
      out.push_back(path + "|link|" + fs::read_symlink(physical / name).string());
    } else {
      out.push_back(path + "|file|" + std::to_string(info.st_size));
    }
  }
  closedir(dir);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ListWhenReached(physical / *it, Join(logical, *it), out, hidden);
  }
  out.push_back(logical + "|exit");
}

std::string Line(const WorkingFolderEntry& entry) {
  if (entry.IsDirectoryEnter()) return entry.LogicalPath + "|enter";
  if (entry.IsDirectoryExit()) return entry.LogicalPath + "|exit";
  if (entry.Kind == WorkingFolderEntryKind::RealDirectory) return entry.LogicalPath + "|dir";
  if (entry.LinkTarget) return entry.LogicalPath + "|link|" + *entry.LinkTarget;
  return entry.LogicalPath + "|file|" + std::to_string(entry.Length);
}

std::vector<std::string> Walk(const WorkingFolderFileSource& source) {
  std::vector<std::string> walked;
  auto stream = source.EnumerateEntries({});
  WorkingFolderEntry entry;
  while (stream->Next(entry)) walked.push_back(Line(entry));
  return walked;
}

// Wide and deep folders, folders larger than one listing ahead holds, more folders than are held
// ahead, and links among them.
void BuildTree(const fs::path& root) {
  for (int top = 0; top < 12; ++top) {
    const fs::path folder = root / fmt::format("t{}", top);
    for (int depth = 0, count = top % 4; depth < 4; ++depth) {
      const fs::path level = folder / std::string(static_cast<std::size_t>(depth), 'd');
      fs::create_directories(level);
      for (int file = 0; file < count + depth; ++file) {
        test::WriteFile(level / fmt::format("f{}", file), std::string(file, 'x'));
      }
      for (int side = 0; side < top % 3; ++side) {
        fs::create_directories(level / fmt::format("side{}", side));
      }
    }
    fs::create_symlink("../t0", folder / "up");
  }
  const std::size_t large = FolderListingPrefetch::kNamesPerFolder * 3 + 7;
  for (std::size_t file = 0; file < large; ++file) {
    test::WriteFile(root / "t5/large" / fmt::format("n{}", file), "y");
  }
  fs::create_directories(root / "t5/large/inner");
  test::WriteFile(root / "t5/large/inner/last", "zz");
  // More sub-folders in one folder than listings are held ahead: the helpers stop for room and
  // start again as the walk takes them.
  for (std::size_t sub = 0; sub < FolderListingPrefetch::kListingsHeld * 2 + 3; ++sub) {
    test::WriteFile(root / "t7/wide" / fmt::format("s{}", sub) / "f", "w");
  }
}

TEST(WorkingFolderWalkOrderTest, FoldersListedAheadComeAsIfEachWereListedWhenReached) {
  test::TempDir temp;
  BuildTree(temp.Path());
  std::vector<std::string> expected;
  ListWhenReached(temp.Path(), "", expected);

  const WorkingFolderFileSource source(temp.Str(), nullptr, true);
  for (int round = 0; round < 3; ++round) ASSERT_EQ(Walk(source), expected) << "round " << round;
}


// Sub-folders are listed ahead as soon as their parent is listed, before the walk knows whether
// it enters them. Ignored folders (more of them, with more below them, than listings are held
// ahead) and the repository folder must be let go without changing what the walk reports.
TEST(WorkingFolderWalkOrderTest, FoldersListedAheadButNotEnteredLeaveTheWalkUnchanged) {
  test::TempDir temp;
  const auto nest = [](const fs::path& top) {
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        const fs::path deep = top / fmt::format("a{}", a) / fmt::format("b{}", b);
        test::WriteFile(deep / "f", "x");
      }
    }
  };
  for (int top = 0; top < 24; ++top) {
    const fs::path folder = temp.Path() / fmt::format("t{}", top);
    for (int i = 0; i < 6; ++i) {
      nest(folder / fmt::format("skip{}", i));
      nest(folder / fmt::format("keep{}", i));
    }
  }
  nest(temp.Path() / ".kovra");
  test::WriteFile(temp.Path() / "kovraignore.json", R"({"exclude": ["**/skip*"]})");
  std::vector<std::string> expected;
  ListWhenReached(temp.Path(), "", expected, "skip");
  std::erase_if(expected, [](const std::string& line) { return line.starts_with(".kovra"); });

  const WorkingFolderFileSource source(temp.Str(), KovraIgnoreConfig::Load(temp.Str()), true);
  for (int round = 0; round < 3; ++round) ASSERT_EQ(Walk(source), expected) << "round " << round;
}

// The walk takes a listing whatever state the helpers left it in: not started, still being read
// (a helper that lost its processor; the walk lists the folder itself and the helper lets its
// own listing go) or done. Folders larger than one listing holds keep the helpers busy, so taken
// at once, one after another, the listings meet all three states; each must hold the folder's
// names in listing order, with the look of every name and a request for every sub-folder.
TEST(WorkingFolderWalkOrderTest, AListingTakenInAnyStateOfItsHelperHoldsTheWholeFolder) {
  test::TempDir temp;
  constexpr int kFolders = 32;
  const std::size_t files = FolderListingPrefetch::kNamesPerFolder + 25;
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path path = temp.Path() / fmt::format("d{}", folder);
    for (std::size_t file = 0; file < files; ++file) {
      test::WriteFile(path / fmt::format("a-somewhat-longer-file-name-{}", file), "x");
    }
    fs::create_directories(path / "sub-one");
    fs::create_directories(path / "sub-two");
    fs::create_symlink("sub-one", path / "link");
  }
  struct stat root {};
  ASSERT_EQ(lstat(temp.Str().c_str(), &root), 0);

  for (const bool statRegularFiles : {false, true}) {
    SCOPED_TRACE(statRegularFiles);
    FolderListingPrefetch prefetch({}, statRegularFiles);
    prefetch.SetDevice(root.st_dev);
    for (int round = 0; round < 3; ++round) {
      std::vector<std::shared_ptr<FolderListingPrefetch::Request>> requests;
      for (int folder = 0; folder < kFolders; ++folder) {
        requests.push_back(prefetch.Submit((temp.Path() / fmt::format("d{}", folder)).string(),
                                           true, {-folder}));
        ASSERT_NE(requests.back(), nullptr);
      }
      // Taken one right after the other, before any is checked, so the walk catches up with
      // the helpers.
      std::vector<FolderListingPrefetch::Listing> listings;
      for (int folder = 0; folder < kFolders; ++folder) {
        listings.push_back(prefetch.Take(*requests[folder]));
      }
      for (int folder = 0; folder < kFolders; ++folder) {
        SCOPED_TRACE(fmt::format("round {} folder {}", round, folder));
        const fs::path path = temp.Path() / fmt::format("d{}", folder);
        FolderListingPrefetch::Listing& listing = listings[folder];
        ASSERT_EQ(listing.OpenError, 0);
        std::vector<std::string> expected;
        std::vector<std::string> expectedLooks;
        UniqueDir independent = UniqueDir::Open(path.string(), true);
        while (const dirent* listed = independent.Next()) {
          expected.emplace_back(listed->d_name);
          struct stat info {};
          ASSERT_EQ(lstat((path / listed->d_name).c_str(), &info), 0);
          const bool left = !statRegularFiles && S_ISREG(info.st_mode);
          expectedLooks.push_back(left ? "left" : fmt::format("{:o}", info.st_mode & S_IFMT));
        }
        ASSERT_LE(listing.Names.Size(), FolderListingPrefetch::kNamesPerFolder);
        std::vector<std::string> names;
        std::vector<std::string> looks;
        for (std::size_t name = 0; name < listing.Names.Size(); ++name) {
          names.emplace_back(listing.Names.Name(name));
          const FolderListingPrefetch::Lstat& look = listing.Names.Look(name);
          ASSERT_EQ(look.Error, 0);
          looks.push_back(look.LeftToReader ? "left"
                                            : fmt::format("{:o}", look.Info.st_mode & S_IFMT));
        }
        ASSERT_FALSE(listing.AtEnd);
        while (const dirent* listed = listing.Dir.Next()) {
          names.emplace_back(listed->d_name);
          const FolderListingPrefetch::Lstat look =
              FolderListingPrefetch::LookAt(listing.Dir.Fd(), *listed, statRegularFiles);
          looks.push_back(look.LeftToReader ? "left"
                                            : fmt::format("{:o}", look.Info.st_mode & S_IFMT));
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(looks, expectedLooks);
        // Requests are made for the sub-folders among the names the listing holds.
        std::vector<std::string> expectedAhead;
        for (std::size_t name = 0; name < listing.Names.Size(); ++name) {
          if (expectedLooks[name] == fmt::format("{:o}", S_IFDIR)) {
            expectedAhead.push_back(expected[name]);
          }
        }
        std::vector<std::string> ahead;
        for (const auto& [name, request] : listing.Ahead) ahead.push_back(name);
        std::sort(ahead.begin(), ahead.end());
        std::sort(expectedAhead.begin(), expectedAhead.end());
        EXPECT_EQ(ahead, expectedAhead);
        for (const auto& [name, request] : listing.Ahead) prefetch.Drop(request);
      }
    }
  }
}

TEST(WorkingFolderWalkOrderTest, AWalkStoppedOrDroppedWhileFoldersAreListedAheadEnds) {
  test::TempDir temp;
  BuildTree(temp.Path());
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    std::stop_source stop;
    const WorkingFolderFileSource source(temp.Str(), nullptr, true);
    auto stream = source.EnumerateEntries(stop.get_token());
    WorkingFolderEntry entry;
    // Deep enough that listings ahead are asked for and under way.
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(stream->Next(entry));
    if (cancel) {
      stop.request_stop();
      EXPECT_THROW(stream->Next(entry), OperationCanceledError);
    }
    stream.reset();
  }
}

}  // namespace
}  // namespace kovra
