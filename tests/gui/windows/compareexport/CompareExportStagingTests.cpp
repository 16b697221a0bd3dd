/*
 * Checks the file-system side of the export on temporary folders: creating a staging folder,
 * promoting its entries into the destination, deleting a tree and writing placeholders for missing
 * items. Staging is created inside the destination and filled, and promotion then either moves
 * everything and removes the staging folder or leaves the destination as it was. The deletion and
 * placeholder tests plant symbolic links to a second folder and compare that folder afterwards,
 * since nothing may be changed through a link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <filesystem>
#include <stop_token>

#include "core/common/KovraErrors.h"
#include "gui/windows/compareexport/CompareExportPlaceholders.h"
#include "gui/windows/compareexport/CompareExportStaging.h"
#include "gui/windows/compareexport/ExportTreeListing.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ListTree;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Staging = CompareExportStaging;
using Placeholders = CompareExportPlaceholders;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

const std::string kBom = "\xEF\xBB\xBF";

TEST(CompareExportStagingTest, CreatesPrivateFreshStagingFoldersInsideTheDestination) {
  TempDir destination;
  const QString first = Staging::CreateStagingFolder(Q(destination.Path()));
  const QString second = Staging::CreateStagingFolder(Q(destination.Path()));
  EXPECT_NE(first, second);
  for (const QString& staging : {first, second}) {
    const fs::path path = staging.toStdString();
    EXPECT_EQ(path.parent_path(), destination.Path());
    const std::string name = path.filename().string();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    // ASSERT stops here because the substr below relies on the prefix.
    ASSERT_EQ(name.rfind(".compare-export-working-", 0), 0u) << name;
    const std::string hex = name.substr(std::string(".compare-export-working-").size());
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type: the owner has full access, group
    // and others have none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_THROW(Staging::CreateStagingFolder(Q(destination / "missing")), FileNotFoundError);
}

TEST(CompareExportStagingTest, PromotesFoldersAndFilesAndRemovesTheStagingFolder) {
  TempDir destination;
  const QString staging = Staging::CreateStagingFolder(Q(destination.Path()));
  const fs::path stagingPath = staging.toStdString();
  WriteFile(stagingPath / "left_main_0/docs/a.txt", "left");
  WriteFile(stagingPath / "right_workspace/docs/a.txt", "right");
  // An empty folder has no file that would bring it along, so it shows that promotion keeps
  // folders for their own sake.
  fs::create_directories(stagingPath / "right_workspace/empty");
  WriteFile(stagingPath / "note.txt", "n");

  Staging::PromoteStagingFolder(staging, Q(destination.Path()), {});

  // The listing includes dot entries, so an exact match also proves that the staging folder is
  // gone.
  EXPECT_EQ(ListTree(destination.Path()),
            (std::map<std::string, std::string>{{"left_main_0", "d"},
                                                {"left_main_0/docs", "d"},
                                                {"left_main_0/docs/a.txt", "f:left"},
                                                {"note.txt", "f:n"},
                                                {"right_workspace", "d"},
                                                {"right_workspace/docs", "d"},
                                                {"right_workspace/docs/a.txt", "f:right"},
                                                {"right_workspace/empty", "d"}}));
}

TEST(CompareExportStagingTest, PromotionConflictOrCancelLeavesTheDestinationAsItWas) {
  // One round clashes on a folder, the other on a file. The folder round has different files
  // inside (theirs.txt and a.txt), so it also shows that folders of the same name are not merged.
  for (const std::string taken : {"right_workspace", "z.txt"}) {
    TempDir destination;
    // Someone else's entry appears in the destination meanwhile: it must survive the rollback.
    if (taken == "z.txt") {
      WriteFile(destination / taken, "theirs");
    } else {
      WriteFile(destination / taken / "theirs.txt", "theirs");
    }
    // Taken before staging is created, so the comparison after the failure also requires the
    // staging folder to be removed.
    const auto before = ListTree(destination.Path());
    const QString staging = Staging::CreateStagingFolder(Q(destination.Path()));
    const fs::path stagingPath = staging.toStdString();
    // This entry clashes with nothing, so it must be absent afterwards whether or not it had been
    // moved before the conflict was found.
    WriteFile(stagingPath / "left_main_0/a.txt", "left");
    WriteFile(stagingPath / "right_workspace/a.txt", "right");
    WriteFile(stagingPath / "z.txt", "staged");
    try {
      Staging::PromoteStagingFolder(staging, Q(destination.Path()), {});
      ADD_FAILURE() << "promotion over " << taken << " succeeded";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Destination item already exists: " + (destination / taken).string());
    }
    EXPECT_EQ(ListTree(destination.Path()), before) << taken;
    EXPECT_FALSE(fs::exists(stagingPath));
  }

  TempDir destination;
  const QString staging = Staging::CreateStagingFolder(Q(destination.Path()));
  WriteFile(fs::path(staging.toStdString()) / "left_main_0/a.txt", "left");
  std::stop_source stop;
  // The stop is requested before promotion starts, so not even the first entry may appear in the
  // destination.
  stop.request_stop();
  EXPECT_THROW(Staging::PromoteStagingFolder(staging, Q(destination.Path()), stop.get_token()),
               OperationCanceledError);
  EXPECT_FALSE(fs::exists(destination / "left_main_0"));
}

TEST(CompareExportStagingTest, DeletingAStagingTreeNeverReachesThroughLinks) {
  TempDir outside;
  WriteFile(outside / "keep/kept.txt", "kept");
  // Read-only on purpose: a deletion that makes folders writable as it goes would change these
  // bits if it followed the link, and the permission check at the end would notice.
  fs::permissions(outside / "keep", fs::perms::owner_read | fs::perms::owner_exec);
  TempDir work;
  const fs::path tree = work / "tree";
  WriteFile(tree / "sub/a.txt", "a");
  // The links must be made while sub is still writable; it loses that permission below.
  fs::create_directory_symlink(outside / "keep", tree / "sub/link");
  fs::create_symlink(outside / "keep/kept.txt", tree / "file-link");
  // An extracted copy may hold read-only folders; the tree must still go.
  fs::permissions(tree / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  WriteFile(work / "plain.txt", "p");

  ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(Q(tree));
  // The argument is a file, not a directory, so the call must leave it in place.
  ComparisonLaunchPaths::TryDeleteDirectoryBestEffort(Q(work / "plain.txt"));

  // symlink_status looks at the path itself without following it, so even a dangling link left
  // there would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFile(work / "plain.txt"), "p");
  EXPECT_EQ(ListTree(outside.Path()),
            (std::map<std::string, std::string>{{"keep", "d"}, {"keep/kept.txt", "f:kept"}}));
  EXPECT_EQ(fs::status(outside / "keep").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_exec);
  // Write permission comes back so that the file below can be deleted when the temporary folders
  // are cleaned up.
  fs::permissions(outside / "keep", fs::perms::owner_all);
}

TEST(CompareExportPlaceholdersTest, WritesTheReasonWithItsExactBytesBesideAnEmptyItem) {
  TempDir side;
  const QString reason = QStringLiteral("Missing in snapshot: main @0 docs/\u00e9t\u00e9.txt\n");
  Placeholders::WriteMissingPlaceholder(Q(side.Path()), QStringLiteral("docs/\u00e9t\u00e9.txt"), reason);
  Placeholders::WriteMissingDirectoryPlaceholder(Q(side.Path()), QStringLiteral("a/b"),
                                                 QStringLiteral("Missing: /w/a/b\n"));
  // With an empty relative path the side folder itself is the missing item, so .missing.txt goes
  // directly into root.
  Placeholders::WriteMissingDirectoryPlaceholder(Q(side.Path() / "root"), QString(),
                                                 QStringLiteral("r\n"));
  // create_directory does not fail if the folder is there already, so the second call surely meets
  // an existing folder, whatever the first one did. The listing must still show a single
  // placeholder.
  fs::create_directory(side / "root");
  Placeholders::WriteMissingDirectoryPlaceholder(Q(side.Path() / "root"), QString(),
                                                 QStringLiteral("r\n"));

  EXPECT_EQ(ListTree(side.Path()),
            (std::map<std::string, std::string>{
                {"a", "d"},
                {"a/b", "d"},
                {"a/b/.missing.txt", "f:" + kBom + "Missing: /w/a/b\n"},
                {"docs", "d"},
                {"docs/\xC3\xA9t\xC3\xA9.txt", "f:"},
                {"docs/\xC3\xA9t\xC3\xA9.txt.missing.txt",
                 "f:" + kBom + "Missing in snapshot: main @0 docs/\xC3\xA9t\xC3\xA9.txt\n"},
                {"root", "d"},
                {"root/.missing.txt", "f:" + kBom + "r\n"}}));
}

TEST(CompareExportPlaceholdersTest, ReplacesLinksAndNeverWritesOutsideTheSideFolder) {
  TempDir outside;
  WriteFile(outside / "target.txt", "outside");
  TempDir side;
  WriteFile(side / "old.txt", "old bytes");
  WriteFile(side / "old.txt.missing.txt", "old reason");
  fs::create_symlink(outside / "target.txt", side / "link.txt");
  // This link dangles, since reason.txt does not exist. Opening it for writing would create that
  // file outside, which the listing of outside would reveal.
  fs::create_symlink(outside / "reason.txt", side / "link.txt.missing.txt");
  fs::create_directory_symlink(outside.Path(), side / "through");

  Placeholders::WriteMissingPlaceholder(Q(side.Path()), "old.txt", "new\n");
  Placeholders::WriteMissingPlaceholder(Q(side.Path()), "link.txt", "l\n");
  // Here the link is a parent folder and not the item itself, so replacing the last path part
  // alone would not be enough to stay inside the side folder.
  Placeholders::WriteMissingPlaceholder(Q(side.Path()), "through/x.txt", "x\n");
  Placeholders::WriteMissingDirectoryPlaceholder(Q(side.Path()), "through/d", "d\n");
  Placeholders::WriteMissingPlaceholder(Q(side.Path()), "../escape.txt", "e\n");

  EXPECT_EQ(ListTree(outside.Path()),
            (std::map<std::string, std::string>{{"target.txt", "f:outside"}}));
  // Only the plain and the linked file are checked here; for the paths through the folder link and
  // with ".." the test asks just that nothing lands outside.
  const auto tree = ListTree(side.Path());
  EXPECT_EQ(tree.at("old.txt"), "f:");
  EXPECT_EQ(tree.at("old.txt.missing.txt"), "f:" + kBom + "new\n");
  // Empty content shows that the link was replaced by a new file, because the link's target still
  // reads "outside".
  EXPECT_EQ(tree.at("link.txt"), "f:");
  EXPECT_EQ(tree.at("link.txt.missing.txt"), "f:" + kBom + "l\n");
  EXPECT_FALSE(fs::exists(side.Path().parent_path() / "escape.txt"));
}

}  // namespace
}  // namespace kovra::gui
