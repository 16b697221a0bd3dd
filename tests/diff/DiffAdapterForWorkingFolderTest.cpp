#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/diff/DiffAdapterForWorkingFolder.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::WriteFile;

constexpr const char* kHashOfAbc =
    "6437B3AC38465133FFB63B75273A8DB548C558465D79DB03FD359C6CD5BD9D85";

std::map<std::string, DiffFile> Collect(Generator<DiffFile> stream) {
  std::map<std::string, DiffFile> records;
  while (stream.Next()) records[stream.Current().Path] = stream.Current();
  return records;
}

Generator<DiffFile> Side(const fs::path& root, int workers = 3, DiffOptions options = {},
                         std::shared_ptr<IBatchFileMetaCache> cache = nullptr) {
  return DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<WorkingFolderFileSource>(root.string(), nullptr, false),
      std::make_shared<Blake3HashCalculator>(), workers, options, std::move(cache), {});
}

class ListedSource final : public IWorkingFolderFileSource {
 public:
  explicit ListedSource(std::vector<WorkingFolderEntry> entries) : entries_(std::move(entries)) {}
  std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token) const override {
    class Stream final : public WorkingFolderEntryStream {
     public:
      explicit Stream(std::vector<WorkingFolderEntry> entries) : entries_(std::move(entries)) {}
      bool Next(WorkingFolderEntry& entry) override {
        if (at_ >= entries_.size()) return false;
        entry = entries_[at_++];
        return true;
      }

     private:
      std::vector<WorkingFolderEntry> entries_;
      std::size_t at_ = 0;
    };
    return std::make_unique<Stream>(entries_);
  }

 private:
  std::vector<WorkingFolderEntry> entries_;
};

class FixedCache final : public IBatchFileMetaCache {
 public:
  explicit FixedCache(FileMetaCacheEntries entries) : entries_(std::move(entries)) {}
  FileMetaCacheEntries GetMany(std::span<const std::string> paths, std::stop_token) override {
    if (fail) throw IoError("The cache is unreadable.");
    FileMetaCacheEntries found;
    for (const auto& path : paths) {
      if (auto it = entries_.find(path); it != entries_.end()) found.emplace(path, it->second);
    }
    return found;
  }
  bool fail = false;

 private:
  FileMetaCacheEntries entries_;
};

TEST(DiffAdapterForWorkingFolderTest, GivesOneRecordPerFileFolderAndLink) {
  test::TempDir w;
  WriteFile(w / "docs/a.txt", "abc");
  fs::create_hard_link(w / "docs/a.txt", w / "second-name");
  fs::create_symlink("missing", w / "dangling");
  fs::create_symlink("docs", w / "to-docs");
  ASSERT_EQ(::mkfifo((w / "pipe").c_str(), 0600), 0);

  const auto records = Collect(Side(w.Path()));
  ASSERT_EQ(records.size(), 5u);
  const DiffFile& file = records.at("docs/a.txt");
  EXPECT_EQ(file.Kind, DiffEntryKind::RegularFile);
  EXPECT_EQ(file.ContentHash, kHashOfAbc);
  EXPECT_EQ(file.HashAlg, "blake3");
  EXPECT_EQ(file.Size, 3);
  EXPECT_TRUE(file.LastWriteUtcTicks);
  EXPECT_EQ(records.at("second-name").ContentHash, kHashOfAbc);
  EXPECT_EQ(records.at("docs").ContentHash, "D");
  EXPECT_EQ(records.at("dangling").ContentHash, "L|unknown|missing");
  EXPECT_EQ(records.at("to-docs").ContentHash, "L|directory|docs");
  EXPECT_EQ(records.count("pipe"), 0u);

  DiffOptions prefixed;
  prefixed.PathPrefix = "docs";
  const auto onlyDocs = Collect(Side(w.Path(), 1, prefixed));
  EXPECT_EQ(onlyDocs.size(), 2u);
}

TEST(DiffAdapterForWorkingFolderTest, ReusesCachedHashesOnlyForTheSameLengthAndMtime) {
  test::TempDir w;
  WriteFile(w / "same", "abc");
  WriteFile(w / "touched", "abc");
  const auto scanned = Collect(Side(w.Path()));
  FileMetaCacheEntries cached;
  cached["same"] = FileMetaCacheEntry{"same", 3, *scanned.at("same").LastWriteUtcTicks, "CACHED", {}};
  cached["touched"] =
      FileMetaCacheEntry{"touched", 3, *scanned.at("touched").LastWriteUtcTicks + 1, "CACHED", {}};
  auto cache = std::make_shared<FixedCache>(cached);

  auto records = Collect(Side(w.Path(), 2, {}, cache));
  EXPECT_EQ(records.at("same").ContentHash, "CACHED");
  EXPECT_EQ(records.at("touched").ContentHash, kHashOfAbc);

  cache->fail = true;
  records = Collect(Side(w.Path(), 2, {}, cache));
  EXPECT_EQ(records.at("same").ContentHash, kHashOfAbc);
}

TEST(DiffAdapterForWorkingFolderTest, FailuresEndTheStreamAndStopEveryThread) {
  test::TempDir w;
  WorkingFolderEntry vanished;
  vanished.LogicalPath = "gone.txt";
  vanished.PhysicalPath = (w / "gone.txt").string();
  vanished.Kind = WorkingFolderEntryKind::RegularFile;
  auto stream = DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<ListedSource>(std::vector<WorkingFolderEntry>{vanished}),
      std::make_shared<Blake3HashCalculator>(), 2, {}, nullptr, {});
  try {
    while (stream.Next()) {
    }
    ADD_FAILURE() << "no failure";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to read file for diff hashing: '" +
                                             vanished.PhysicalPath + "' (logical: 'gone.txt')");
  }

  auto refused = Side(w.Path(), 0);
  try {
    refused.Next();
    ADD_FAILURE() << "no failure";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_STREQ(error.what(), "maxDegreeOfParallelism must be > 0.");
  }

  // A consumer that stops after the first record gets control back with records still queued.
  for (int i = 0; i < 300; ++i) WriteFile(w / ("f" + std::to_string(i)), "x");
  auto early = Side(w.Path(), 4);
  ASSERT_TRUE(early.Next());
}

TEST(DiffAdapterForWorkingFolderTest, CancellationEndsTheStream) {
  test::TempDir w;
  for (int i = 0; i < 50; ++i) WriteFile(w / ("f" + std::to_string(i)), "x");
  std::stop_source cancel;
  auto stream = DiffAdapterForWorkingFolder::ToDiffFiles(
      std::make_shared<WorkingFolderFileSource>(w.Str(), nullptr, false),
      std::make_shared<Blake3HashCalculator>(), 2, {}, nullptr, cancel.get_token());
  ASSERT_TRUE(stream.Next());
  cancel.request_stop();
  EXPECT_THROW(
      {
        while (stream.Next()) {
        }
      },
      OperationCanceledError);
}

}  // namespace
}  // namespace kovra
