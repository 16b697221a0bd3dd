#include "core/common/KovraSnapshotIdGenerator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/KovraUuid.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

const std::regex kIdPattern(
    "^[0-9]{8}T[0-9]{9}Z_[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

std::int64_t Milliseconds(const std::string& id) {
  return *KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(id);
}

// The 48-bit Unix-millisecond field of the UUID part.
std::int64_t UuidMilliseconds(const std::string& id) {
  const std::string hex = id.substr(20, 8) + id.substr(29, 4);
  return std::stoll(hex, nullptr, 16);
}

TEST(KovraSnapshotIdGeneratorTest, IdsHaveTheFormatAndTheUuidCarriesTheSameMillisecond) {
  test::TempDir w;
  const std::string first = KovraSnapshotIdGenerator::CreateForWorkspace(w.Str(), "main");
  const std::string second = KovraSnapshotIdGenerator::CreateForWorkspace(w.Str(), "main");
  for (const auto& id : {first, second}) {
    EXPECT_EQ(id.size(), 56u);
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    EXPECT_EQ(UuidMilliseconds(id), Milliseconds(id)) << id;
  }
  EXPECT_GE(Milliseconds(second), Milliseconds(first) + 1);
  EXPECT_LT(first, second);
  EXPECT_EQ(KovraSnapshotIdGenerator::FormatId(1740839101007).substr(0, 20),
            "20250301T142501007Z_");
}

TEST(KovraSnapshotIdGeneratorTest, EightThreadsOfOneKeyGetStrictlyIncreasingIds) {
  const std::string key = "/threads|main";
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::vector<std::string>> issued(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        issued[t].push_back(KovraSnapshotIdGenerator::CreateForKey(key));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> milliseconds;
  for (const auto& ids : issued) {
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    for (const auto& id : ids) milliseconds.insert(Milliseconds(id));
  }
  EXPECT_EQ(milliseconds.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(KovraSnapshotIdGeneratorTest, SeedsFromTheNewestSnapshotFolderOnDisk) {
  test::TempDir w;
  const std::string space = KovraPaths::GetSnapshotsSpacePath(w.Str(), "future");
  const std::int64_t future = Milliseconds("29991231T235959999Z");
  for (const char* name : {"29991231T235959999Z_x", "20200101T000000000Z_y", "short",
                           "99999999T999999999Z_bad", "not-a-timestamp-at-all"}) {
    std::filesystem::create_directories(std::filesystem::path(space) / name);
  }
  const std::string id = KovraSnapshotIdGenerator::CreateForWorkspace(w.Str(), "future");
  // The clock never reaches the folder's time, so the generator waits its second and runs ahead.
  EXPECT_GE(Milliseconds(id), future + 1 + 1000);
  EXPECT_LT(Milliseconds(id), future + 1 + 5000);
  // Other spaces and workspaces are independent; a missing space folder seeds 0.
  const std::string other = KovraSnapshotIdGenerator::CreateForWorkspace(w.Str(), "other");
  EXPECT_LT(Milliseconds(other), future);
  test::TempDir w2;
  EXPECT_LT(Milliseconds(KovraSnapshotIdGenerator::CreateForWorkspace(w2.Str(), "future")),
            future);
}

TEST(KovraSnapshotIdGeneratorTest, BlankArgumentsAreRejected) {
  try {
    KovraSnapshotIdGenerator::CreateForWorkspace(" ", "main");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "workspaceRoot must not be null or empty.");
    EXPECT_EQ(e.ParamName(), "workspaceRoot");
  }
  try {
    KovraSnapshotIdGenerator::CreateForWorkspace("/w", "");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "spaceName must not be null or empty.");
    EXPECT_EQ(e.ParamName(), "spaceName");
  }
}

TEST(KovraSpaceNameRulesTest, AcceptsOnlyLowerCaseNamesThatStartWithALetter) {
  for (const char* good : {"main", "a", "dev-2", "x_y"}) {
    EXPECT_TRUE(KovraSpaceNameRules::IsValid(good)) << good;
  }
  EXPECT_TRUE(KovraSpaceNameRules::IsValid(std::string(64, 'a')));
  for (const char* bad : {"Main", "2dev", "-a", "", " ", "main\n", "main\r\n", "ma in", "a/b",
                          "a.b", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_FALSE(KovraSpaceNameRules::IsValid(bad)) << bad;
  }
  EXPECT_FALSE(KovraSpaceNameRules::IsValid(std::string(65, 'a')));
  EXPECT_FALSE(KovraSpaceNameRules::IsValid(std::string("ma\0in", 5)));
}

}  // namespace
}  // namespace kovra
