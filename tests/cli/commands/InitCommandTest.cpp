#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/init/InitService.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

test::ProcessOptions In(const fs::path& directory) {
  test::ProcessOptions options;
  options.workingDirectory = directory;
  return options;
}
using test::ReadFile;
using test::RunKovra;
using test::TempDir;
using test::WriteFile;

const char* const kIgnoreText =
    "{\r\n  \"exclude\": [\r\n    \".kovra/**\",\r\n    \".git/**\",\r\n    \"bin/**\",\r\n"
    "    \"obj/**\"\r\n  ],\r\n  \"excludeFiles\": [\r\n    \"*.tmp\",\r\n    \"*.log\",\r\n"
    "    \"*.user\"\r\n  ],\r\n  \"excludeDirs\": [\r\n    \"cache/\",\r\n    \"temp/\",\r\n"
    "    \".vs/\"\r\n  ],\r\n  \"include\": [\r\n  ],\r\n  \"includeFiles\": [\r\n  ],\r\n"
    "  \"includeDirs\": [\r\n  ]\r\n}";

std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  return entries;
}

TEST(InitCommandTest, CreatesTheRepositoryWithByteExactFiles) {
  TempDir w;
  const auto result = RunKovra({"init"}, In(w.Path()));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Kovra workspace initialized.\nRoot : " + w.Str() + "\n");

  EXPECT_EQ(ReadFile(w / "kovraignore.json"), kIgnoreText);
  EXPECT_EQ(ReadFile(w / "kovraignore.json").size(), 299u);
  EXPECT_EQ(ReadFile(w / ".kovra/config.json"),
            "{\r\n  \"defaultParallelism\": 8,\r\n  \"zstdLevel\": 4\r\n}");
  EXPECT_EQ(ReadFile(w / ".kovra/snapshots/current"), "main");
  EXPECT_EQ(fs::file_size(w / ".kovra/.lock"), 0u);
  for (const char* folder : {"store/", "store/manifests/", "store/cas/", "store/repair/",
                             "store/repair/cas/", "tmp/", "tmp/repair/", "tmp/repair-run/",
                             "snapshots/", "snapshots/main/", "activity/"}) {
    EXPECT_TRUE(Tree(w / ".kovra").count(folder)) << folder;
  }
  for (const char* absent : {"store/trees/", "store/repair/shards/", "store/manifests/manifest.db"}) {
    EXPECT_FALSE(Tree(w / ".kovra").count(absent)) << absent;
  }

  // A second run reports and repairs nothing.
  fs::remove(w / ".kovra/config.json");
  const auto before = Tree(w.Path());
  const auto again = RunKovra({"init"}, In(w.Path()));
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "Kovra workspace already initialized.\nRoot : " + w.Str() + "\n");
  EXPECT_EQ(Tree(w.Path()), before);
}

TEST(InitCommandTest, KeepsAnExistingIgnoreFileAndRefusesArguments) {
  TempDir w;
  WriteFile(w / "kovraignore.json", "{ \"exclude\": [\"x/**\"] }");
  ASSERT_EQ(RunKovra({"init"}, In(w.Path())).exitCode, 0);
  EXPECT_EQ(ReadFile(w / "kovraignore.json"), "{ \"exclude\": [\"x/**\"] }");

  TempDir other;
  const auto refused = RunKovra({"init", "x"}, In(other.Path()));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err.rfind("Error: init does not take any arguments.\nUsage:\r\n  kovra init", 0), 0u)
      << refused.err;
  EXPECT_TRUE(fs::is_empty(other.Path()));
}

TEST(InitCommandTest, NeverOverwritesWhatAppearedUnderAFileName) {
  TempDir w;
  // A dangling link where the lock file goes: init must not follow it to create a file.
  fs::create_directories(w / ".kovra");
  fs::create_symlink(w / "outside", w / ".kovra/.lock");
  InitService::Initialize(w.Str());
  EXPECT_FALSE(fs::exists(w / "outside"));
  EXPECT_TRUE(fs::is_symlink(w / ".kovra/.lock"));
}

}  // namespace
}  // namespace kovra
