#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandRun.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Helper = SnapshotMaterializer;

// Sets one environment variable for its lifetime, then restores it (or removes it again).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedVariable() {
    if (had_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray saved_;
};

TEST(SnapshotMaterializerTest, BuildsTheExtractArgumentList) {
  struct Case {
    QString space;
    QString selector;
    QString path;
    bool isFolder;
    bool wholeSnapshot;
    QStringList tail;  // after "--output", "O"
  };
  const Case cases[] = {
      {" main ", "", "docs/a.txt", false, false, {"@0", "--file", "docs/a.txt"}},
      {"main", "  S1 ", "/a/b/", false, false, {"S1", "--file", "a/b"}},
      {"main", "@2", "docs\\a.txt", false, false, {"@2", "--file", "docs\\a.txt"}},
      {"main", "@0", "docs", true, false, {"@0", "--dir", "docs/"}},
      {"main", "@0", "docs/", true, true, {"@0", "--dir", "docs/"}},
      {"main", "@0", "  ", true, true, {"@0"}},
      {"main", "@0", "", true, false, {"@0", "--dir", "/"}},
      {"", "@0", " a b.txt ", false, false, {"@0", "--file", "a b.txt"}},
  };
  for (const Case& c : cases) {
    const QStringList expected = QStringList{"extract", "--space", c.space.trimmed(), "--output", "O"} + c.tail;
    EXPECT_EQ(Helper::BuildExtractArgList(c.space, "O", c.selector, c.path, c.isFolder, c.wholeSnapshot), expected)
        << c.path.toStdString();
  }
  EXPECT_EQ(Helper::BuildExtractArgList("main", " out dir ", "@0", "f", false, false).at(4), " out dir ");
}

TEST(SnapshotMaterializerTest, NormalisesRelativePathsWithoutRewritingNames) {
  struct Case {
    QString path;
    QString forCli;
    QString subPath;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" //a/b ", "a/b", "a/b"},
      {"./a/../b//c", "./a/../b//c", "a/b/c"},
      {"a\\b.txt", "a\\b.txt", "a\\b.txt"},
      {"..", "..", ""},
      {QString("a") + QChar(u'\0') + "b/c", QString("a") + QChar(u'\0') + "b/c", "a_b/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Helper::NormalizeRelPathForCli(c.path), c.forCli) << c.path.toStdString();
    EXPECT_EQ(Helper::RelPathToOsSubPath(c.path), c.subPath) << c.path.toStdString();
  }
  EXPECT_EQ(Helper::EnsureTrailingSlash("a"), "a/");
  EXPECT_EQ(Helper::EnsureTrailingSlash("a/"), "a/");
  EXPECT_EQ(Helper::EnsureTrailingSlash(""), "/");
  EXPECT_EQ(Helper::SanitizePathSegment(QString("x/y") + QChar(u'\0')), "x_y_");
}

TEST(SnapshotSelectorTextTest, GivesTheDisplayAndCommandLineForms) {
  struct Case {
    QString selector;
    QString display;
    QString cli;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"@0", "0", "@0"},
      {" @0 ", " @0 ", "@0"},
      {"@ 3", " 3", "@ 3"},
      {"@-1", "-1", "@-1"},
      {"@+2", "+2", "@+2"},
      {"@20260101T000000000Z_abc", "20260101T000000000Z_abc", "20260101T000000000Z_abc"},
      {"@99999999999", "99999999999", "99999999999"},
      {"@", "", ""},
      {"2026abc", "2026abc", "2026abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapshotSelectorText::NormalizeForDisplay(c.selector), c.display) << c.selector.toStdString();
    EXPECT_EQ(SnapshotSelectorText::NormalizeForCli(c.selector), c.cli) << c.selector.toStdString();
  }
}

int ModeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

TEST(SnapshotMaterializerTest, MakesAFreshPrivateScratchFolderPerCall) {
  test::TempDir tmp;
  QString first;
  QString second;
  {
    const ScopedVariable tmpdir("TMPDIR", tmp.Str());
    first = Helper::CreateTempSessionRoot("kovra-gui-diff-compare");
    second = Helper::CreateTempSessionRoot("kovra-gui-diff-compare");
  }

  for (const QString& root : {first, second}) {
    EXPECT_EQ(QFileInfo(root).absolutePath(), QString::fromStdString(tmp.Str()));
    EXPECT_TRUE(QFileInfo(root).fileName().contains(QRegularExpression("^kovra-gui-diff-compare-[0-9a-f]{32}$")))
        << root.toStdString();
    EXPECT_EQ(ModeOf(root), 0700);
  }
  EXPECT_NE(first, second);

  test::TempDir data;
  const ScopedVariable dataHomeVariable("XDG_DATA_HOME", data.Str());
  const QString cache = Helper::CreateLocalAppDataCacheRoot("textdiffcache");
  const QString dataHome = QString::fromStdString(data.Str());
  EXPECT_TRUE(cache.startsWith(dataHome + "/kovra/textdiffcache/")) << cache.toStdString();
  EXPECT_EQ(ModeOf(cache), 0700);
}

TEST(SnapshotMaterializerTest, CacheRootFallsBackToTheConfigurationFolderWithoutALocalDataFolder) {
  test::TempDir home;
  const ScopedVariable data("XDG_DATA_HOME", (home.Path() / "missing").string());
  const ScopedVariable config("XDG_CONFIG_HOME", (home.Path() / "config").string());
  const QString cache = Helper::CreateLocalAppDataCacheRoot("comparecache");
  EXPECT_TRUE(cache.startsWith(QString::fromStdString((home.Path() / "config/kovra/comparecache/").string())))
      << cache.toStdString();
  EXPECT_TRUE(QFileInfo(cache).isDir());
}

TEST(SnapshotMaterializerTest, RefusesAScratchFolderItCannotMake) {
  test::TempDir tmp;
  std::filesystem::permissions(tmp.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  {
    const ScopedVariable tmpdir("TMPDIR", tmp.Str());
    test::RunWithoutPermissionOverride([] { EXPECT_THROW(Helper::CreateTempSessionRoot("x"), IoError); });
  }
  std::filesystem::permissions(tmp.Path(), std::filesystem::perms::owner_all);
}

// One collecting run, waited for.
Helper::CollectedRun Collect(const std::shared_ptr<CommandService>& commands, const QString& workingDirectory,
                             const QStringList& args, int maxBufferedItems) {
  std::optional<Helper::CollectedRun> collected;
  Helper::RunCollecting(commands, workingDirectory, args, maxBufferedItems, nullptr,
                        [&](const Helper::CollectedRun& run) { collected = run; });
  EXPECT_FALSE(collected.has_value()) << "the outcome comes later, never from inside the call";
  EXPECT_TRUE(test::Eventually([&] { return collected.has_value(); }));
  return collected.value_or(Helper::CollectedRun{});
}

TEST(SnapshotMaterializerTest, CollectsBothStreamsAndNeverThrows) {
  test::FakeKovra kovra;
  test::TempDir cwd;
  const auto commands = std::make_shared<CommandService>(100);

  kovra.SetStdout("out 1\nout 2\n");
  kovra.SetStderr("progress\n");
  kovra.SetExit(4);
  auto run = Collect(commands, QString::fromStdString(cwd.Str()), {"extract", "a b"}, 10000);
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_EQ(run.Output, "out 1\nout 2\n\nprogress\n\n");
  EXPECT_EQ(kovra.Argv(1), (QStringList{"extract", "a b"}));
  EXPECT_EQ(kovra.Cwd(1), QString::fromStdString(cwd.Str()));

  kovra.SetStdout("");
  kovra.SetExit(0);
  run = Collect(commands, QString::fromStdString(cwd.Str()), {"x"}, 10000);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "\nprogress\n\n");

  // A second run on a runner that is busy comes back as a failure text, not as an exception.
  kovra.WaitForStdin();
  std::optional<Helper::CollectedRun> outer;
  CommandRun* running = Helper::RunCollecting(commands, "", {"outer"}, 10,
                                              nullptr, [&](const Helper::CollectedRun& result) { outer = result; });
  ASSERT_TRUE(test::Eventually([&] { return kovra.Runs() == 3; }));
  const Helper::CollectedRun nested = Collect(commands, "", {"y"}, 10);
  EXPECT_EQ(nested.ExitCode, -1);
  EXPECT_EQ(nested.Output, "A command is already running.");
  running->Cancel();
  ASSERT_TRUE(test::Eventually([&] { return outer.has_value(); }));
  EXPECT_EQ(kovra.Stdin(3), "cancel\n");
  EXPECT_EQ(kovra.Runs(), 3);

  EXPECT_THROW(Helper::RunCollecting(nullptr, "", {}, 1, nullptr, [](const Helper::CollectedRun&) {}), ArgumentError);
}

TEST(SnapshotMaterializerTest, ARunOfAContextThatGoesIsCancelledAndReportsNothing) {
  test::FakeKovra kovra;
  kovra.WaitForStdin();
  kovra.SetExit(130);
  auto* context = new QObject();
  bool reported = false;
  Helper::RunCollecting(std::make_shared<CommandService>(100), "", {"extract"}, 10, context,
                        [&](const Helper::CollectedRun&) { reported = true; });
  ASSERT_TRUE(test::Eventually([&] { return kovra.Runs() == 1; }));
  delete context;
  QCoreApplication::processEvents();
  EXPECT_FALSE(reported);
  // The child is asked to stop, and nobody waits for it to do so.
  EXPECT_TRUE(test::Eventually([&] { return kovra.Stdin(1) == "cancel\n"; }));
  EXPECT_FALSE(reported);
}

TEST(SnapshotMaterializerTest, RealExtractPutsTheFileWhereTheSubPathSays) {
  test::KovraWorkspace workspace;
  workspace.Write("docs/read me.txt", "hello\n");
  workspace.Run({"save", "-m", "one"});
  test::FakeKovra kovra;
  kovra.PassThrough();
  const auto commands = std::make_shared<CommandService>(4000);
  const QString root = Helper::CreateTempSessionRoot("kovra-test");
  const QString out = root + "/left";
  const QString ws = QString::fromStdString(workspace.Str());

  auto run = Collect(commands, ws, Helper::BuildExtractArgList("main", out, "", "/docs/read me.txt", false, false), 10000);
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  QFile file(out + "/" + Helper::RelPathToOsSubPath("/docs/read me.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "hello\n");

  run = Collect(commands, ws, Helper::BuildExtractArgList("main", root + "/whole", "@0", "", true, true), 10000);
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(root + "/whole/docs/read me.txt"));
  QDir(root).removeRecursively();
}

}  // namespace
}  // namespace kovra::gui
