#include "core/save/SaveTreeBuilder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/format/TreePayloadCodec.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Entry = TreePayloadCodec::TreeEntry;

std::string Hash(std::span<const std::uint8_t> bytes) {
  auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(bytes);
  return hasher->FinalizeHexAndReset();
}

std::string HashOf(const std::vector<Entry>& entries) {
  return Hash(TreePayloadCodec::EncodePayload(entries, true));
}

void Discover(SaveTreeBuilder& builder, const std::vector<std::string>& paths) {
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  builder.OnFilesDiscovered(views);
}

void CompleteOne(SaveTreeBuilder& builder, std::string_view path, std::string_view hash,
                 std::int64_t size, std::int64_t ticks) {
  const CompletedFile file{path, hash, size, ticks};
  builder.OnFilesCompleted(std::span(&file, 1));
}

// Collects every announcement; fails the test on a second announcement of one directory.
struct Announcements {
  std::mutex lock;
  std::map<std::string, std::string> hashes;
  std::map<std::string, SaveTreeBuilder::TreePayloadRef> payloads;
  std::atomic<int> duplicates{0};

  SaveTreeBuilder::TreeFinalizedHandler Handler() {
    return [this](const std::string& path, const std::string& hash, std::int32_t,
                  SaveTreeBuilder::TreePayloadRef payload) {
      std::lock_guard guard(lock);
      if (!hashes.emplace(path, hash).second) ++duplicates;
      payloads[path] = std::move(payload);
    };
  }
};

struct BuilderFixture {
  test::TempDir temp;
  Announcements seen;
  SaveTreeBuilder builder;

  explicit BuilderFixture(std::int64_t spill = 4194304)
      : builder([] { return Blake3HashCalculator().CreateIncrementalHasher(); }, true,
                temp.Str(), spill) {
    builder.SetTreeFinalizedHandler(seen.Handler());
  }
};

TEST(SaveTreeBuilderTest, EmptyFolderAndFilesGiveTheCodecsPayloads) {
  BuilderFixture f;
  auto& b = f.builder;
  b.OnDirectoryEnter("");
  b.OnDirectoryListed("empty");
  b.OnDirectoryListed("empty");  // listed twice, linked once
  Discover(b, {"B.txt"});
  Discover(b, {"a.txt"});
  b.OnSymlinkListed("link", "file", "a.txt");
  b.OnDirectoryEnter("empty");
  b.OnDirectoryExit("empty");
  b.OnDirectoryExit("");
  std::string root;
  EXPECT_FALSE(b.TryGetTreeHash("", root));  // files still pending
  CompleteOne(b, "a.txt", "AA", 1, 10);
  CompleteOne(b, "B.txt", "BB", 2, 20);
  ASSERT_TRUE(b.TryGetTreeHash("", root));
  b.OnDirectoryExit("");  // the save's second close changes nothing

  const std::vector<std::uint8_t> emptyPayload = {'K', 'T', 'R', 'E', 'E', 1, 0};
  const std::string emptyHash = Hash(emptyPayload);
  EXPECT_EQ(f.seen.hashes.at("empty"), emptyHash);
  EXPECT_EQ(f.seen.payloads.at("empty").InlinePayload, emptyPayload);
  const std::vector<Entry> rootEntries = {
      {TreePayloadCodec::kKindFile, "a.txt", "AA", std::nullopt, 1, 10},
      {TreePayloadCodec::kKindFile, "B.txt", "BB", std::nullopt, 2, 20},
      {TreePayloadCodec::kKindSymlink, "link", "file", std::string("a.txt"), 0, 0},
      {TreePayloadCodec::kKindDirectory, "empty", emptyHash, std::nullopt, 0, 0},
  };
  EXPECT_EQ(root, HashOf(rootEntries));
  EXPECT_EQ(f.seen.payloads.at("").InlinePayload,
            TreePayloadCodec::EncodePayload(rootEntries, true));
  EXPECT_EQ(f.seen.hashes.size(), 2u);
  EXPECT_EQ(f.seen.duplicates, 0);
}

TEST(SaveTreeBuilderTest, ConcurrentCompletionsFinishEachFolderOnce) {
  for (int round = 0; round < 20; ++round) {
    BuilderFixture f;
    auto& b = f.builder;
    constexpr int kDirs = 40;
    constexpr int kFilesPerDir = 25;
    std::vector<std::pair<std::string, int>> files;
    b.OnDirectoryEnter("");
    for (int d = 0; d < kDirs; ++d) {
      const std::string dir = fmt::format("d{}/s{}", d % 8, d);
      if (d < 8) b.OnDirectoryListed(fmt::format("d{}", d));
      b.OnDirectoryListed(dir);
      b.OnDirectoryEnter(dir);
      std::vector<std::string> discovered;
      for (int i = 0; i < kFilesPerDir; ++i) {
        files.emplace_back(dir + "/f" + std::to_string(i), i);
        discovered.push_back(files.back().first);
      }
      Discover(b, discovered);
    }
    // Each worker completes runs of files of one to several folders, of every length up to
    // kMaxRun, in one call.
    constexpr std::size_t kMaxRun = 37;
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < 6; ++t) {
      workers.emplace_back([&, t] {
        std::vector<std::string> hashes;
        std::vector<CompletedFile> run;
        for (std::size_t length = 1 + t;;) {
          const std::size_t start = next.fetch_add(length);
          if (start >= files.size()) return;
          const std::size_t end = std::min(files.size(), start + length);
          hashes.clear();
          run.clear();
          for (std::size_t i = start; i < end; ++i) {
            hashes.push_back(fmt::format("H{}", files[i].second));
          }
          for (std::size_t i = start; i < end; ++i) {
            run.push_back({files[i].first, hashes[i - start], 7, 9});
          }
          b.OnFilesCompleted(run);
          length = length % kMaxRun + 1;
        }
      });
    }
    // The walk leaves folders while the workers are still completing their files.
    for (int d = 0; d < kDirs; ++d) b.OnDirectoryExit(fmt::format("d{}/s{}", d % 8, d));
    for (int d = 0; d < 8; ++d) b.OnDirectoryExit(fmt::format("d{}", d));
    b.OnDirectoryExit("");
    workers.clear();
    b.OnDirectoryExit("");

    std::vector<Entry> leaf;
    for (int i = 0; i < kFilesPerDir; ++i) {
      leaf.push_back({TreePayloadCodec::kKindFile, fmt::format("f{}", i), fmt::format("H{}", i),
                      std::nullopt, 7, 9});
    }
    const std::string leafHash = HashOf(leaf);
    std::vector<Entry> rootEntries;
    for (int top = 0; top < 8; ++top) {
      std::vector<Entry> mid;
      for (int d = top; d < kDirs; d += 8) {
        mid.push_back({TreePayloadCodec::kKindDirectory, fmt::format("s{}", d), leafHash,
                       std::nullopt, 0, 0});
      }
      rootEntries.push_back({TreePayloadCodec::kKindDirectory, fmt::format("d{}", top),
                             HashOf(mid), std::nullopt, 0, 0});
    }
    std::string root;
    ASSERT_TRUE(b.TryGetTreeHash("", root));
    EXPECT_EQ(root, HashOf(rootEntries));
    EXPECT_EQ(f.seen.duplicates, 0);
    EXPECT_EQ(f.seen.hashes.size(), static_cast<std::size_t>(kDirs + 8 + 1));
  }
}

TEST(SaveTreeBuilderTest, PayloadsAboveTheThresholdGoToASpoolFile) {
  std::size_t size = 0;
  {
    BuilderFixture probe;
    Discover(probe.builder, {"file"});
    CompleteOne(probe.builder, "file", "ABC", 1, 2);
    probe.builder.OnDirectoryExit("");
    size = probe.seen.payloads.at("").InlinePayload.size();
  }
  for (const bool atThreshold : {true, false}) {
    BuilderFixture f(static_cast<std::int64_t>(atThreshold ? size : size - 1));
    Discover(f.builder, {"file"});
    CompleteOne(f.builder, "file", "ABC", 1, 2);
    f.builder.OnDirectoryExit("");
    const auto& payload = f.seen.payloads.at("");
    EXPECT_EQ(payload.IsExternal, !atThreshold);
    if (payload.IsExternal) {
      EXPECT_TRUE(payload.InlinePayload.empty());
      EXPECT_EQ(std::filesystem::file_size(payload.SpoolFilePath), size);
      EXPECT_EQ(std::filesystem::path(payload.SpoolFilePath).parent_path().filename(),
                "tree_payload_spool");
    } else {
      EXPECT_EQ(payload.InlinePayload.size(), size);
    }
  }
}

TEST(SaveTreeBuilderTest, RefusesPathsDeeperThanItsLimit) {
  BuilderFixture f;
  std::string path = "d";
  for (int i = 1; i < SaveTreeBuilder::kMaxDepth; ++i) path += "/d";
  EXPECT_NO_THROW(f.builder.OnDirectoryListed(path));
  EXPECT_THROW(f.builder.OnDirectoryListed(path + "/d"), InvalidOperationError);
  EXPECT_THROW(Discover(f.builder, {path + "/f"}), InvalidOperationError);
}

TEST(SaveTreeBuilderTest, ScopeFolderFinishesWithoutItsAncestors) {
  BuilderFixture f;
  f.builder.OnDirectoryEnter("a/b");
  Discover(f.builder, {"a/b/f"});
  CompleteOne(f.builder, "a/b/f", "H", 1, 1);
  f.builder.OnDirectoryExit("a/b");
  std::string hash;
  EXPECT_TRUE(f.builder.TryGetTreeHash("a/b", hash));
  EXPECT_FALSE(f.builder.TryGetTreeHash("a", hash));
  EXPECT_FALSE(f.builder.TryGetTreeHash("", hash));
  EXPECT_EQ(f.seen.hashes.size(), 1u);
}

}  // namespace
}  // namespace kovra
