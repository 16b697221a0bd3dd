#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/format/TreePayloadCodec.h"
#include "support/TempDir.h"

namespace kovra::test {

// A workspace whose manifest.db was created by the write side (ManifestDb::Open), with helpers
// that add snapshot, content and tree rows the way the snapshot writer lays them out, and tree
// files in the tree store's format.
class ManifestReadFixture {
 public:
  using Entry = TreePayloadCodec::TreeEntry;

  ManifestReadFixture();

  std::string Workspace() const { return dir_.Str(); }
  std::string DbPath() const;
  std::string TreeRoot() const;
  SqliteConnection Connect() const;

  static Entry File(std::string name, std::string contentHash, std::int64_t size,
                    std::int64_t ticks = 0);
  static Entry Dir(std::string name, std::string treeHash);
  static Entry Link(std::string name, std::string kind, std::string target);
  static std::string HashOf(const std::vector<std::uint8_t>& bytes);

  // Encodes the entries, stores the payload in `trees` and returns its hash.
  std::string AddTree(const std::vector<Entry>& entries);
  // Stores `payload` under `hash` in `trees` as it is (no hash check), for damaged fixtures.
  void AddTreeRow(const std::string& hash, const std::vector<std::uint8_t>& payload);
  // Stores the payload in the tree store and an empty payload in `trees`.
  std::string AddExternalTree(const std::vector<Entry>& entries);
  // Writes `bytes` as the tree file of `hash` and an empty payload row.
  void AddExternalTreeFile(const std::string& hash, const std::vector<std::uint8_t>& fileBytes);

  // Writes a complete snapshot through the snapshot writer: every payload (the writer moves those
  // over 4 MiB to the tree store), then the root. Creates the snapshot folder; returns its seq.
  std::int64_t WriteSnapshot(const std::string& space, const std::string& id,
                             const std::vector<std::vector<std::uint8_t>>& payloads,
                             const std::string& rootTreeHash);
  static std::vector<std::uint8_t> Encode(const std::vector<Entry>& entries);

  // A snapshot row; its folder is created unless told otherwise. Returns its seq.
  std::int64_t AddSnapshot(const std::string& space, const std::string& id, int status,
                           const std::string& rootTreeHash, bool createFolder = true);
  void AddContent(const std::string& contentHash,
                  const std::vector<std::pair<std::string, std::int32_t>>& chunks);

  static std::vector<std::uint8_t> ZstdFrame(const std::vector<std::uint8_t>& raw);

 private:
  TempDir dir_;
};

// A snapshot id of the repository's form for the given second of 2025-01-01.
std::string SnapshotIdAt(int second);

}  // namespace kovra::test
