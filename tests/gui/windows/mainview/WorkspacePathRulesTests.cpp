// The controller's pure path rules: which picked folder opens which working folder, and which
// picks a scoped save accepts.
#include <gtest/gtest.h>

#include <QDir>

#include "gui/windows/mainview/WorkspaceCommandsController.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Controller = WorkspaceCommandsController;

// The last part of the path must equal the repository name in full, in any ASCII case and with any
// slashes after it. Any other path comes back exactly as given, even with its closing slash, and
// "/.kovra" gives "/" rather than an empty path.
TEST(NormalizePickedWorkspaceTest, TheRepositoryFolderStandsForItsWorkingFolder) {
  const std::pair<QString, QString> cases[] = {
      {"/data/proj/.kovra", "/data/proj"},
      {"/data/proj/.KOVRA/", "/data/proj"},
      {"/data/proj/.Kovra//", "/data/proj"},
      {"/.kovra", "/"},
      {"/data/proj", "/data/proj"},
      {"/data/proj/", "/data/proj/"},
      {"/data/proj/.kovra2", "/data/proj/.kovra2"},
      {"/data/proj/x.kovra", "/data/proj/x.kovra"},
      // Only ASCII letters fold: a Kelvin sign is not a K.
      {QString::fromUtf8("/data/proj/.\u212Aovra"), QString::fromUtf8("/data/proj/.\u212Aovra")},
      {"", ""},
  };
  for (const auto& [picked, workspace] : cases) {
    EXPECT_EQ(Controller::NormalizePickedWorkspace(picked), workspace) << picked.toStdString();
  }
  // A bare name is resolved against the current directory. It stands outside the table because the
  // result depends on where the test runs.
  EXPECT_EQ(Controller::NormalizePickedWorkspace(".kovra"), QDir::currentPath());
}

TEST(TryConvertToWorkspaceRelativePathsTest, AcceptsOnlyPicksInsideTheWorkingFolder) {
  // None of the picked files is created here, so a pick is judged by its path and need not exist.
  const test::TempDir dir;
  const QString root = QString::fromStdString(dir.Str());
  struct Case {
    const char* name;
    QStringList picked;
    bool ok;
    QStringList relative;
    QString error;
  };
  // The decision is all or nothing: one bad pick leaves the relative list empty. The folder root +
  // "2" begins with the same characters as the root but lies beside it, so comparing bare prefixes
  // would wrongly accept it. Rejected picks are listed without a closing slash and, unlike
  // accepted ones, with repeats.
  const std::vector<Case> cases = {
      {"files and folders", {root + "/a.txt", root + "/src/", root + "/src/b.c"}, true,
       {"a.txt", "src", "src/b.c"}, ""},
      {"a repeated pick counts once", {root + "/a.txt", root + "/./a.txt", root + "/x/../a.txt"}, true,
       {"a.txt"}, ""},
      {"names stay byte-exact", {root + "/back\\slash.txt", root + "/ sp .txt"}, true,
       {"back\\slash.txt", " sp .txt"}, ""},
      {"a folder named like the repository is fine", {root + "/.kovranotes/a.txt"}, true,
       {".kovranotes/a.txt"}, ""},
      {"blank picks are skipped", {"", "  ", root + "/a.txt"}, true, {"a.txt"}, ""},
      {"one outside rejects all and is the only one listed", {root + "2/a.txt", root + "/b.txt"},
       false, {}, root + "2/a.txt"},
      {"the working folder itself", {root, root + "/"}, false, {}, root + "\n" + root},
      {"the repository and what it holds",
       {root + "/.kovra", root + "/.kovra/config.json", root + "/.KOVRA/x"}, false, {},
       root + "/.kovra\n" + root + "/.kovra/config.json\n" + root + "/.KOVRA/x"},
      {"nothing left", {"", " "}, false, {}, "No valid items were selected."},
      {"nothing picked", {}, false, {}, "No valid items were selected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A closing slash on the working folder must make no difference to the outcome.
    for (const QString& workspace : {root, root + "/"}) {
      // Both results start with old content, which shows that each call replaces them, whether it
      // succeeds or fails.
      QStringList relative{"stale"};
      QString error = "stale";
      EXPECT_EQ(Controller::TryConvertToWorkspaceRelativePaths(workspace, c.picked, relative, error), c.ok);
      EXPECT_EQ(relative, c.relative);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(TryConvertToWorkspaceRelativePathsTest, ListsTheFirstFiftyRejectedPicks) {
  const test::TempDir dir;
  const QString root = QString::fromStdString(dir.Str());
  QStringList picked;
  QStringList listed;
  // Of 60 rejected picks, numbers 0 to 49 are listed, followed by one line that tells of the cut.
  for (int i = 0; i < 60; ++i) {
    picked << QStringLiteral("/elsewhere/%1.txt").arg(i);
    if (i < 50) listed << picked.last();
  }
  QStringList relative;
  QString error;
  EXPECT_FALSE(Controller::TryConvertToWorkspaceRelativePaths(root, picked, relative, error));
  EXPECT_EQ(error, listed.join('\n') + "\n...(truncated)");

  // Exactly 50 still fit, so the closing line must be absent; a limit off by one would show here.
  picked = picked.mid(0, 50);
  EXPECT_FALSE(Controller::TryConvertToWorkspaceRelativePaths(root, picked, relative, error));
  EXPECT_EQ(error, listed.join('\n'));
}

}  // namespace
}  // namespace kovra::gui
