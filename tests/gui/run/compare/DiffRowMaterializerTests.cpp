#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "gui/run/compare/DiffRowMaterializer.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Materializer = DiffRowMaterializer;
using Side = DiffRowMaterializer::MaterializedSide;

// One side, materialised as the launcher does it, waited for; its failure is thrown.
Side Materialize(const QString& root, const DiffLaunchSide& side, const QString& path, bool missingAllowed,
                 const QString& out) {
  std::optional<Side> done;
  std::exception_ptr failure;
  Materializer::MaterializeSide(root, side, path, missingAllowed, out, nullptr,
                                [&](std::exception_ptr error, const Side& result) {
                                  failure = error;
                                  done = result;
                                });
  EXPECT_TRUE(test::Eventually([&] { return done.has_value(); }));
  if (failure) std::rethrow_exception(failure);
  return done.value_or(Side{});
}

template <class Fn>
std::string FailureOf(Fn fn) {
  try {
    fn();
  } catch (const InvalidOperationError& error) {
    return error.what();
  }
  return "";
}

TEST(DiffRowMaterializerTest, PutsTheRowPathBelowThePrefix) {
  struct Case {
    QString row;
    std::optional<QString> prefix;
    QString effective;
  };
  const Case cases[] = {
      {"a.txt", "src", "src/a.txt"},   {"a.txt", "src/", "src/a.txt"},     {"src", "src", "src"},
      {"src/a.txt", "src", "src/a.txt"}, {"srcx/a", "src", "src/srcx/a"}, {" /a/b ", std::nullopt, "a/b"},
      {"a\\b", "  ", "a\\b"},          {"/a.txt", "/src//", "src/a.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Materializer::ResolveEffectiveRelativePath(c.row, c.prefix), c.effective) << c.row.toStdString();
  }
}

TEST(DiffRowMaterializerTest, TruncatesLongOutputsInTheMiddle) {
  EXPECT_EQ(Materializer::TruncateMiddle("", 4), "");
  EXPECT_EQ(Materializer::TruncateMiddle("abcd", 4), "abcd");
  const QString forty = QString("a").repeated(20) + QString("b").repeated(20);
  EXPECT_EQ(Materializer::TruncateMiddle(forty, 10), QString("a").repeated(16) + "\n...(truncated)...\n" + QString("b").repeated(4) + QString("b").repeated(12));
  const QString big = QString("x").repeated(7000) + QString("y").repeated(7000);
  EXPECT_EQ(Materializer::TruncateMiddle(big, 12000),
            QString("x").repeated(6000) + "\n...(truncated)...\n" + QString("y").repeated(6000));
}

// main: @1 holds a.txt "one", docs/ and gone.txt; @0 holds a.txt "two", docs/, new.txt and a
// link. The working folder has a.txt "three".
class DiffRowMaterializerRealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    workspace_ = new test::KovraWorkspace();
    workspace_->Write("a.txt", "one\n");
    workspace_->Write("docs/d.md", "d\n");
    workspace_->Write("gone.txt", "g\n");
    workspace_->Run({"save", "-m", "one"});
    workspace_->Write("a.txt", "two\n");
    workspace_->Write("new.txt", "n\n");
    std::filesystem::remove(workspace_->Path() / "gone.txt");
    std::filesystem::create_symlink("/etc/hostname", workspace_->Path() / "link");
    workspace_->Run({"save", "-m", "two"});
    std::filesystem::remove(workspace_->Path() / "link");
    workspace_->Write("a.txt", "three\n");
  }
  static void TearDownTestSuite() { delete workspace_; }

  QString Root() const { return QString::fromStdString(workspace_->Str()); }
  QString Out(const char* name) const { return QString::fromStdString((scratch_.Path() / name).string()); }
  static QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
  }

  static inline test::KovraWorkspace* workspace_ = nullptr;
  test::TempDir scratch_;
  test::FakeKovra kovra_;
};

TEST_F(DiffRowMaterializerRealTest, ExtractsSnapshotSidesAndResolvesTheWorkingFolderInPlace) {
  kovra_.PassThrough();
  const DiffLaunchSide older{"main", "@1", DiffLaunchSide::kSnapshot};
  const DiffLaunchSide newer{"main", " @0 ", DiffLaunchSide::kSnapshot};
  const DiffLaunchSide folder{std::nullopt, std::nullopt, DiffLaunchSide::kWorkingFolder};
  struct Case {
    DiffLaunchSide side;
    QString path;
    bool missingAllowed;
    const char* out;
    QString expectedPath;  // "" = below the output folder
    bool isDirectory;
    QString content;
  };
  const Case cases[] = {
      {older, "a.txt", false, "c1", "", false, "one\n"},
      {newer, "a.txt", false, "c2", "", false, "two\n"},
      {older, "new.txt", true, "c3", "", false, "<missing>"},
      {older, "new.txt", false, "c9", "", false, "<missing>"},
      {older, "docs", false, "c4", "", true, "<missing>"},
      {older, "docs/", false, "c5", "", true, "<missing>"},
      {folder, "a.txt", false, "unused", Root() + "/a.txt", false, "three\n"},
      {folder, "gone.txt", false, "unused", Root() + "/gone.txt", false, "<missing>"},
      {folder, "docs", false, "unused", Root() + "/docs", true, "<missing>"},
  };
  for (const Case& c : cases) {
    const Side side = Materialize(Root(), c.side, c.path, c.missingAllowed, Out(c.out));
    const QString expected =
        c.expectedPath.isEmpty() ? Out(c.out) + "/" + QString(c.path).remove(QRegularExpression("/$")) : c.expectedPath;
    EXPECT_EQ(side.Path, expected) << c.path.toStdString();
    EXPECT_EQ(side.IsDirectory, c.isDirectory) << c.path.toStdString();
    EXPECT_EQ(Read(side.Path), c.content) << c.path.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Out("unused")));
  EXPECT_TRUE(QFileInfo::exists(Out("c4") + "/docs/d.md"));

  EXPECT_EQ(FailureOf([&] { Materialize(Root(), newer, "link", false, Out("c6")); }),
            "The snapshot holds a symbolic link at 'link'; only files and folders can be compared.");
  EXPECT_EQ(FailureOf([&] { Materialize(Root(), folder, "../x", false, Out("c7")); }),
            "Invalid relative path (outside workspace).");
  EXPECT_EQ(FailureOf([&] { Materialize("", folder, "a.txt", false, Out("c7")); }),
            "Invalid relative path (outside workspace).");
  for (const DiffLaunchSide& incomplete : {DiffLaunchSide{"main", " ", 0}, DiffLaunchSide{std::nullopt, "@0", 0}}) {
    EXPECT_EQ(FailureOf([&] { Materialize(Root(), incomplete, "a.txt", true, Out("c8")); }),
              "Snapshot compare target is incomplete.");
  }
}

TEST_F(DiffRowMaterializerRealTest, TriesAFileThenAFolderAndReportsBothOutputs) {
  kovra_.SetStdout("Space       : main\n");
  kovra_.SetStderr("Error: something broke.\n");
  kovra_.SetExit(1);
  const DiffLaunchSide side{"main", "S1", DiffLaunchSide::kSnapshot};
  const std::string failure =
      FailureOf([&] { Materialize(Root(), side, "a/b.txt", false, Out("f1")); });
  EXPECT_EQ(failure,
            "Failed to materialize snapshot compare target.\n\nSpace: main\nSelector: S1\nPath: a/b.txt\n\n"
            "Space       : main\n\nError: something broke.\n\n\nSpace       : main\n\nError: something broke.\n\n");
  ASSERT_EQ(kovra_.Runs(), 2);
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"extract", "--space", "main", "--output", Out("f1"), "S1", "--file", "a/b.txt"}));
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"extract", "--space", "main", "--output", Out("f1"), "S1", "--dir", "a/b.txt/"}));
  EXPECT_EQ(kovra_.Cwd(1), Root());

  // A row that lies only on the other side takes the missing file instead.
  const Side missing = Materialize(Root(), side, "a/b.txt", true, Out("f2"));
  EXPECT_EQ(missing.Path, Out("f2") + "/a/b.txt");
  EXPECT_FALSE(missing.IsDirectory);
  EXPECT_EQ(kovra_.Runs(), 4);

  // Only a copy that exists counts: a folder attempt that succeeds and writes the folder makes
  // the side a folder, one that writes nothing leaves the missing file.
  kovra_.SetExitOfRun(6, 0);
  kovra_.SetHook("[ \"$1\" = 6 ] && mkdir -p " + (scratch_.Path() / "f3/a/b").string() + "; true");
  const Side dir = Materialize(Root(), side, "a/b", false, Out("f3"));
  EXPECT_EQ(dir.Path, Out("f3") + "/a/b");
  EXPECT_TRUE(dir.IsDirectory);
  kovra_.SetExitOfRun(8, 0);
  const Side absent = Materialize(Root(), side, "a/c", false, Out("f4"));
  EXPECT_FALSE(absent.IsDirectory);
  EXPECT_FALSE(QFileInfo::exists(absent.Path));
}

TEST_F(DiffRowMaterializerRealTest, AnExtractionThatFindsNothingMakesAnAbsentSideAndOtherNotFoundsFail) {
  const DiffLaunchSide side{"main", "S1", DiffLaunchSide::kSnapshot};
  struct Case {
    std::string stderrText;
    bool absent;  // else the side fails
  };
  const Case cases[] = {
      {"Error: Path 'a/b.txt' as a file or link not found in snapshot 'S1'.\n", true},
      {"Error: Paths not found in snapshot 'S1': 'a/b.txt' as a folder.\n", true},
      {"Error: Snapshot 'S1' not found.\n", false},
      {"Error: This directory is not a Kovra workspace.\n", false},
  };
  kovra_.SetExit(4);
  int n = 0;
  for (const Case& c : cases) {
    kovra_.SetStderr(c.stderrText);
    const QString out = Out(fmt::format("n{}", n++).c_str());
    if (c.absent) {
      const Side absent = Materialize(Root(), side, "a/b.txt", false, out);
      EXPECT_EQ(absent.Path, out + "/a/b.txt") << c.stderrText;
      EXPECT_FALSE(absent.IsDirectory) << c.stderrText;
    } else {
      EXPECT_NE(FailureOf([&] { Materialize(Root(), side, "a/b.txt", false, out); })
                    .find("Failed to materialize snapshot compare target."),
                std::string::npos)
          << c.stderrText;
    }
  }
  EXPECT_EQ(kovra_.Runs(), 8);
}

TEST_F(DiffRowMaterializerRealTest, BuildsTheWindowRequestsOfARow) {
  test::TempDir other;
  test::WriteFile(other.Path() / "left.txt", "12345");
  const QString leftFile = QString::fromStdString((other.Path() / "left.txt").string());
  const Side left{leftFile, false};
  const Side right{Root() + "/a.txt", false};
  DiffResultWindowRequest result;
  result.WorkspaceRoot = Root();
  result.Left = {"main", "@1", DiffLaunchSide::kSnapshot};
  result.Right = {std::nullopt, std::nullopt, DiffLaunchSide::kWorkingFolder};

  const TextDiffRequest text = Materializer::BuildTextDiffRequest(result, "a.txt", left, right);
  EXPECT_EQ(text.WorkspaceRoot, Root());
  EXPECT_EQ(text.Left.FilePath, leftFile);
  EXPECT_EQ(text.Left.SizeBytes, 5);
  EXPECT_EQ(text.Left.Space, "main");
  EXPECT_EQ(text.Left.SnapshotId, "@1");
  EXPECT_TRUE(text.Left.IsExtracted);
  EXPECT_EQ(text.Right.FilePath, Root() + "/a.txt");
  EXPECT_EQ(text.Right.SizeBytes, 6);
  EXPECT_TRUE(text.Right.Space.isEmpty());
  EXPECT_FALSE(text.Right.IsExtracted);
  ASSERT_TRUE(text.WorkspaceSide.has_value());
  EXPECT_EQ(text.WorkspaceSide->FilePath, Root() + "/a.txt");
  EXPECT_EQ(text.WorkspaceSide->RelativePath, "a.txt");
  EXPECT_FALSE(text.RightIsSnapshot);
  for (const auto& side : {text.Left, text.Right}) EXPECT_EQ(side.RelativePath, "a.txt");

  result.Right = {"dev", "S9", DiffLaunchSide::kSnapshot};
  const CompareExportRequest exported =
      Materializer::BuildCompareExportRequest(result, "docs", true, {Root() + "/docs", true}, {"/x/right/docs", true});
  EXPECT_TRUE(exported.IsDirectory);
  EXPECT_TRUE(exported.RightIsSnapshot);
  EXPECT_EQ(exported.Right.Space, "dev");
  EXPECT_EQ(exported.Right.SnapshotId, "S9");
  EXPECT_TRUE(exported.Right.IsExtracted);
  EXPECT_FALSE(exported.Left.SizeBytes.has_value());
  ASSERT_TRUE(exported.WorkspaceSide.has_value());
  EXPECT_FALSE(exported.WorkspaceSide->SizeBytes.has_value());

  result.WorkspaceRoot = " ";
  EXPECT_EQ(FailureOf([&] { Materializer::BuildTextDiffRequest(result, "a.txt", left, right); }),
            "Invalid relative path (outside workspace).");
}

}  // namespace
}  // namespace kovra::gui
