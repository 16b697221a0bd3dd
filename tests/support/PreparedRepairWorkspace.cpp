#include "support/PreparedRepairWorkspace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/common/AsciiText.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RepairPrepareService.h"

namespace kovra::test {
namespace fs = std::filesystem;

PreparedRepairWorkspace::PreparedRepairWorkspace() {
  for (int i = 0; i < 12; ++i) {
    std::string text;
    for (int j = 0; j < 40 + i * 37; ++j) text += std::to_string(i * 1000 + j) + " ";
    WriteFile(workspace_ / ("files/f" + std::to_string(i) + ".txt"), text);
  }
  snapshotId_ = workspace_.Save();
  RepairPrepareService::Prepare({Root(), "main", "@0", 1}, nullptr);
}

fs::path PreparedRepairWorkspace::ChunkFile(const std::string& chunkId) const {
  return workspace_.Root() / ".kovra/store/cas" / chunkId.substr(0, 2) / chunkId.substr(2, 2) /
         (chunkId + ".zst");
}

fs::path PreparedRepairWorkspace::ShardFile(const std::string& shardHash) const {
  return workspace_.Root() / ".kovra/store/repair/shards" / shardHash.substr(0, 2) /
         shardHash.substr(2, 2) / (shardHash + ".kshard");
}

std::vector<std::vector<std::string>> PreparedRepairWorkspace::GroupChunks() const {
  const RepairDb db(Root(), RepairDbOpenMode::ExistingReadOnly);
  std::vector<std::vector<std::string>> groups;
  for (const std::int64_t id : db.ListAllRdpGroupIds()) {
    auto& chunks = groups.emplace_back();
    for (const auto& member : db.ListRdpGroupMembers(id)) {
      if (member.ChunkHash) chunks.push_back(*member.ChunkHash);
    }
  }
  return groups;
}

std::vector<std::vector<std::string>> PreparedRepairWorkspace::GroupShards() const {
  const RepairDb db(Root(), RepairDbOpenMode::ExistingReadOnly);
  std::vector<std::vector<std::string>> groups;
  for (const std::int64_t id : db.ListAllRdpGroupIds()) {
    auto& shards = groups.emplace_back();
    for (const auto& shard : db.ListRepairShardsByGroup(id)) shards.push_back(shard.ShardHash);
  }
  return groups;
}

void PreparedRepairWorkspace::Corrupt(const std::string& chunkId) const {
  std::fstream file(ChunkFile(chunkId), std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0, std::ios::end);
  const auto middle = static_cast<std::streamoff>(file.tellg()) / 2;
  file.seekg(middle);
  const char byte = static_cast<char>(file.get() ^ 0x5A);
  file.seekp(middle);
  file.put(byte);
  ASSERT_TRUE(file.good()) << chunkId;
}

std::string PreparedRepairWorkspace::DecompressedHash(const fs::path& file) {
  const auto r =
      RunProcess({"/bin/sh", "-c", "zstd -dc \"$1\" | b3sum --no-names", "sh", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return AsciiText::ToUpper(r.out.substr(0, 64));
}

}  // namespace kovra::test
