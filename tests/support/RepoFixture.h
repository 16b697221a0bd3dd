#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kovra::test {

// One row of a fixture snapshot. Ids that start with a time ("20250102T030405678Z_...") give
// history its creation time.
struct FixtureSnapshot {
  std::string space = "main";
  std::string id;
  int status = 1;
  std::int64_t fileCount = 3;
  std::int64_t totalBytes = 2048;
  std::int64_t createdTicks = 0;
  std::string version = "cas:1";
  bool makeFolder = true;
};

// A repository made through the lower layers (ManifestDb's schema, plain SQL rows, folders),
// standing in for `kovra init` and `kovra save` in black-box tests of the commands that read and
// change what they made.
class RepoFixture {
 public:
  // Creates R/snapshots and R/store/manifests/manifest.db with its schema.
  explicit RepoFixture(std::filesystem::path workspace, bool withManifestDb = true);

  // Adds the snapshots row (and the folder with a note.md); returns its seq.
  std::int64_t AddSnapshot(const FixtureSnapshot& snapshot);
  // Rebuilds snapshots without file_count and total_bytes, as an older layout had it.
  void DropCountColumns();
  // Copies an existing snapshots row into snapshot_tombstones and deletes it.
  void Tombstone(const std::string& space, const std::string& id);
  // The first column of the first row of `sql`, as text ("" when no row or NULL).
  std::string QueryText(const std::string& sql) const;
  std::int64_t QueryInt(const std::string& sql) const;
  void Execute(const std::string& sql) const;

  std::filesystem::path Root() const { return workspace_ / ".kovra"; }
  std::filesystem::path SnapshotPath(const std::string& space, const std::string& id) const {
    return Root() / "snapshots" / space / id;
  }
  std::string DbPath() const { return (Root() / "store" / "manifests" / "manifest.db").string(); }
  const std::filesystem::path& Workspace() const { return workspace_; }

  // A snapshot id for `unixMilliseconds`: "yyyyMMddTHHmmssfffZ_" and a UUIDv7.
  static std::string IdAt(std::int64_t unixMilliseconds);

 private:
  std::filesystem::path workspace_;
};

}  // namespace kovra::test
