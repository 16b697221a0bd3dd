#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/common/KovraErrors.h"
#include "core/diff/DiffSnapshotLoader.h"
#include "support/SnapshotWorkspace.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

std::map<std::string, DiffFile> Load(const test::SnapshotWorkspace& w, std::int64_t seq,
                                     DiffOptions options) {
  std::map<std::string, DiffFile> records;
  auto stream = DiffSnapshotLoader::LoadAsDiffFiles(
      (w.Root() / ".kovra/store/manifests/manifest.db").string(), seq, true, options, {});
  while (stream.Next()) records[stream.Current().Path] = stream.Current();
  return records;
}

TEST(DiffSnapshotLoaderTest, YieldsFoldersFilesAndLinksUnderThePrefix) {
  test::SnapshotWorkspace w;
  WriteFile(w / "src/a.c", "abc");
  WriteFile(w / "srcx", "x");
  fs::create_symlink("a.c", w / "src/link");
  w.Save();
  const std::int64_t seq = std::stoll(w.Sql("SELECT max(seq) FROM snapshots;"));

  DiffOptions options = DiffOptions{}.WithPathComparison(DiffPathComparison::Ordinal);
  auto all = Load(w, seq, options);
  EXPECT_EQ(all.size(), 5u);  // kovraignore.json, src, src/a.c, src/link, srcx
  EXPECT_EQ(all.at("src").ContentHash, "D");
  EXPECT_EQ(all.at("src/link").ContentHash, "L|file|a.c");
  EXPECT_EQ(all.at("src/a.c").Size, 3);
  EXPECT_TRUE(all.at("src/a.c").LastWriteUtcTicks);
  EXPECT_FALSE(all.at("src/a.c").HashAlg);

  options.PathPrefix = "src";
  EXPECT_EQ(Load(w, seq, options).size(), 3u);
  options.PathPrefix = "SRC/";
  EXPECT_EQ(Load(w, seq, options).size(), 0u);
  // Ignoring case on a case-sensitive snapshot: no narrowed walk, the filter still applies.
  EXPECT_EQ(Load(w, seq, options.WithPathComparison(DiffPathComparison::OrdinalIgnoreCase)).size(),
            3u);
  options.PathPrefix = "///";
  EXPECT_EQ(Load(w, seq, options).size(), 0u);

  EXPECT_FALSE(DiffSnapshotLoader::TryCreateSafePrefixSelection(std::string("///"), false, true));
  EXPECT_FALSE(DiffSnapshotLoader::TryCreateSafePrefixSelection(std::string("src"), true, true));
  EXPECT_EQ(DiffSnapshotLoader::TryCreateSafePrefixSelection(std::string("src//"), false, true)
                ->Dirs,
            std::vector<std::string>{"src"});

  auto negative = DiffSnapshotLoader::LoadAsDiffFiles("db", -1, true, options, {});
  EXPECT_THROW(negative.Next(), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace kovra
