#include "core/common/SizeFormatter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/common/KovraOsMemory.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(SizeFormatterTest, FormatsBytesInBinaryUnits) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-1023, "-1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1280, "1.3 KiB"},
      {-2048, "-2.0 KiB"},
      {1048576, "1.0 MiB"},
      {1048575, "1024.0 KiB"},
      {1073741824LL * 3 / 2, "1.5 GiB"},
      {1099511627776LL * 5, "5.0 TiB"},
      {INT64_MIN, "-8388608.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeFormatter::FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(SizeFormatterTest, ScalesARangeByTheUnitOfItsTotal) {
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(512, 2097152), (ScaledRange{"MiB", 0.00048828125, 2}));
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(5, 10), (ScaledRange{"B", 5, 10}));
  EXPECT_EQ(SizeFormatter::ScaleBytesRange(2048, -2048), (ScaledRange{"KiB", 2, -2}));
}

TEST(SizeFormatterTest, ScalesBytesToTheLargestStepTheirMagnitudeReachesUpToALimit) {
  struct Case {
    std::int64_t bytes;
    int largestStep;
    ScaledBytes scaled;
  };
  const Case cases[] = {
      {0, 4, {0, 0}},
      {1023, 4, {1023, 0}},
      {1024, 4, {1, 1}},
      {1048575, 4, {1048575 / 1024.0, 1}},
      {1048576, 4, {1, 2}},
      {-2048, 4, {-2, 1}},
      {5LL << 40, 4, {5, 4}},
      {2048LL << 50, 5, {2048, 5}},
      {2048LL << 50, 3, {2048.0 * 1024 * 1024, 3}},
      {1536, 0, {1536, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeFormatter::ScaleBytes(c.bytes, c.largestStep), c.scaled) << c.bytes << " " << c.largestStep;
  }
}

TEST(KovraOsMemoryTest, ReadsMemAvailableInKibibytes) {
  test::TempDir temp;
  struct Case {
    const char* content;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"MemTotal:       32768 kB\nMemFree:  100 kB\nMemAvailable:   16384 kB\n", 16777216},
      {"MemTotal:       32768 kB\nMemFree:  100 kB\n", 0},
      {"memavailable:   16384 kB\n", 0},
      {"MemAvailable:\n", 0},
      {"MemAvailable:   lots kB\n", 0},
      {"MemAvailable:   0 kB\n", 0},
      {"MemAvailable:   -5 kB\n", 0},
      {"MemAvailable:   +7 kB\n", 7168},
      {"MemAvailable:\t99999999999999999999 kB\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    test::WriteFile(temp / "meminfo", c.content);
    EXPECT_EQ(KovraOsMemory::TryGetAvailableMemoryBytesFrom((temp / "meminfo").string()), c.bytes)
        << c.content;
  }
  EXPECT_EQ(KovraOsMemory::TryGetAvailableMemoryBytesFrom((temp / "missing").string()), 0);
  EXPECT_GT(KovraOsMemory::TryGetAvailableMemoryBytesBestEffort(), 0);
}

// The figures of one process: what each file holds ("" leaves it out).
struct ProcessFigures {
  const char* name;
  std::string meminfo, limits, status, cgroup;
  std::vector<std::pair<std::string, std::string>> groupFiles;  // below the group root
  std::int64_t bytes;
};

std::string LimitsText(const std::string& address, const std::string& data) {
  return "Limit                     Soft Limit           Hard Limit           Units     \n"
         "Max data size             " + data + "            unlimited            bytes     \n"
         "Max stack size            8388608              unlimited            bytes     \n"
         "Max address space         " + address + "            unlimited            bytes     \n";
}

TEST(KovraOsMemoryTest, TheProcessGetsNoMoreThanItsLimitsLeaveFree) {
  constexpr std::int64_t kMiB = 1048576;
  const std::string machine16 = "MemTotal: 65536 kB\nMemAvailable:   16384 kB\n";
  const std::string used = "VmPeak:  9000 kB\nVmSize:\t 4096 kB\nVmData:  2048 kB\n";
  const ProcessFigures cases[] = {
      {"no limits", machine16, LimitsText("unlimited", "unlimited"), used, "0::/\n", {}, 16 * kMiB},
      {"address space", machine16, LimitsText("10485760", "unlimited"), used, "", {}, 6 * kMiB},
      {"address space reached", machine16, LimitsText("2097152", "unlimited"), used, "", {}, 1},
      {"data size", machine16, LimitsText("unlimited", "5242880"), used, "", {}, 3 * kMiB},
      {"machine lower than a limit", machine16, LimitsText("104857600", "unlimited"), used, "", {}, 16 * kMiB},
      {"unified group above", machine16, "", "", "0::/a/b\n",
       {{"a/memory.max", "12582912\n"}, {"a/memory.current", "4194304\n"},
        {"a/b/memory.max", "max\n"}, {"a/b/memory.current", "1048576\n"}},
       8 * kMiB},
      {"unified group itself", machine16, "", "", "0::/a/b\n",
       {{"a/b/memory.max", "7340032\n"}, {"a/b/memory.current", "6291456\n"}}, 1 * kMiB},
      {"version-1 group without limit", machine16, "", "", "4:memory:/x\n0::/\n",
       {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
        {"memory/x/memory.usage_in_bytes", "4096\n"}},
       16 * kMiB},
      {"version-1 group with limit", machine16, "", "", "5:cpu:/y\n4:memory:/x\n",
       {{"memory/x/memory.limit_in_bytes", "5242880\n"}, {"memory/x/memory.usage_in_bytes", "1048576\n"},
        {"cpu/y/memory.limit_in_bytes", "1\n"}, {"cpu/y/memory.usage_in_bytes", "0\n"}},
       4 * kMiB},
      {"unknown machine, known limit", "", LimitsText("10485760", "unlimited"), used, "", {}, 6 * kMiB},
      {"unreadable figures", "", LimitsText("lots", "unlimited"), "VmSize: many kB\n", "0::/a\n",
       {{"a/memory.max", "max\n"}}, 0},
  };
  for (const ProcessFigures& c : cases) {
    test::TempDir temp;
    KovraOsMemory::ProcessSources sources;
    const auto place = [&temp](const std::string& name, const std::string& text) {
      if (!text.empty()) test::WriteFile(temp / name, text);
      return (temp / name).string();
    };
    sources.Meminfo = place("meminfo", c.meminfo);
    sources.SelfLimits = place("limits", c.limits);
    sources.SelfStatus = place("status", c.status);
    sources.SelfCgroup = place("cgroup", c.cgroup);
    sources.CgroupRoot = (temp / "groups").string();
    for (const auto& [name, text] : c.groupFiles) {
      std::filesystem::create_directories((temp / "groups" / name).parent_path());
      test::WriteFile(temp / "groups" / name, text);
    }
    EXPECT_EQ(KovraOsMemory::TryGetAvailableMemoryBytesForProcess(sources), c.bytes) << c.name;
  }
  // The running system's own figures can always be told (the machine's change from one reading
  // to the next, so they are not compared).
  EXPECT_GT(KovraOsMemory::TryGetAvailableMemoryBytesForThisProcess(), 0);
}

}  // namespace
}  // namespace kovra
