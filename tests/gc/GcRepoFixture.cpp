#include "gc/GcRepoFixture.h"

#include <algorithm>
#include <filesystem>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

std::string GcRepoFixture::CasRoot() const { return KovraPaths::GetCasStoreRoot(Workspace()); }

std::vector<ChunkRef> GcRepoFixture::StoreChunks(const std::string& bytes) {
  ZstdCasChunkStore store(CasRoot(), 4);
  std::vector<ChunkRef> chunks;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 64) {
    const std::string piece = bytes.substr(offset, 64);
    ChunkRef ref = store.StoreChunk(Bytes(piece)).Ref;
    ref.Offset = static_cast<std::int64_t>(offset);
    chunks.push_back(ref);
  }
  return chunks;
}

std::int64_t GcRepoFixture::Save(const std::string& id, const Files& files,
                                 const std::string& space) {
  std::map<std::string, std::vector<ManifestReadFixture::Entry>> folders;
  std::vector<FileMetaCacheEntry> cacheRows;
  SqliteConnection connection = repo.Connect();
  for (const auto& [path, bytes] : files) {
    const auto chunks = StoreChunks(bytes);
    const std::string contentHash = ManifestReadFixture::HashOf(Bytes(bytes));
    SqliteStatement content = connection.Prepare(
        "INSERT OR IGNORE INTO contents(content_hash, bytes, first_seen_seq) VALUES(?1, ?2, 1);");
    content.Bind(1, contentHash);
    content.Bind(2, static_cast<std::int64_t>(bytes.size()));
    content.Run();
    for (std::size_t ord = 0; ord < chunks.size(); ++ord) {
      SqliteStatement chunkRow = connection.Prepare(
          "INSERT OR IGNORE INTO content_chunks(content_hash, ord, chunk_id, chunk_len) "
          "VALUES(?1, ?2, ?3, ?4);");
      chunkRow.Bind(1, contentHash);
      chunkRow.Bind(2, static_cast<std::int64_t>(ord));
      chunkRow.Bind(3, chunks[ord].ChunkId);
      chunkRow.Bind(4, chunks[ord].Length);
      chunkRow.Run();
    }
    const auto slash = path.find('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    folders[folder].push_back(ManifestReadFixture::File(
        name, contentHash, static_cast<std::int64_t>(bytes.size()), 638712864000000000));
    cacheRows.push_back({path, static_cast<std::int64_t>(bytes.size()), 638712864000000000,
                         contentHash, chunks});
  }
  std::vector<std::vector<std::uint8_t>> payloads;
  std::vector<ManifestReadFixture::Entry> root = folders[""];
  for (const auto& [folder, entries] : folders) {
    if (folder.empty()) continue;
    payloads.push_back(ManifestReadFixture::Encode(entries));
    root.push_back(ManifestReadFixture::Dir(folder, ManifestReadFixture::HashOf(payloads.back())));
  }
  payloads.push_back(ManifestReadFixture::Encode(root));
  const std::string rootHash = ManifestReadFixture::HashOf(payloads.back());
  const std::int64_t seq = repo.WriteSnapshot(space, id, payloads, rootHash);
  SqliteFileMetaCache cache(KovraPaths::GetFileMetaDbPath(Workspace()));
  cache.UpsertMany(cacheRows, {});
  cache.Dispose();
  return seq;
}

void GcRepoFixture::Delete(std::int64_t seq) {
  SqliteConnection connection = repo.Connect();
  SqliteStatement move = connection.Prepare(
      "INSERT INTO snapshot_tombstones(seq, space, snapshot_id, version, snapshot_root_rel, "
      "is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks, root_tree_hash) SELECT "
      "seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
      "created_utc_ticks, created_utc_ticks + 1, root_tree_hash FROM snapshots WHERE seq = ?1;");
  move.Bind(1, seq);
  move.Run();
  SqliteStatement remove = connection.Prepare("DELETE FROM snapshots WHERE seq = ?1;");
  remove.Bind(1, seq);
  remove.Run();
}

std::map<std::string, std::string> GcRepoFixture::Extract(std::int64_t seq) const {
  ManifestDbReader reader(repo.DbPath());
  ZstdCasChunkStore store(CasRoot(), 4);
  std::map<std::string, std::string> files;
  auto rows = reader.EnumerateFilesFromTree(seq);
  while (rows.Next()) {
    const auto row = rows.Current();
    const auto chunks = reader.ReadContentChunkIdsByContentHashes({row.ContentHash});
    std::string bytes;
    if (auto found = chunks.find(row.ContentHash); found != chunks.end()) {
      for (const auto& id : found->second) {
        const auto chunk = store.LoadChunk(id);
        bytes.append(chunk.begin(), chunk.end());
      }
    }
    files[row.RelativePath] = bytes;
  }
  return files;
}

std::vector<std::string> GcRepoFixture::CachedChunkIds() const {
  SqliteConnection connection(KovraPaths::GetFileMetaDbPath(Workspace()),
                              SqliteConnection::Mode::ReadOnly);
  SqliteStatement rows = connection.Prepare(
      "SELECT DISTINCT json_extract(je.value, '$.ChunkId') FROM file_meta_cache, "
      "json_each(file_meta_cache.chunks_json) AS je;");
  std::vector<std::string> ids;
  while (rows.Step()) ids.push_back(rows.GetText(0));
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> GcRepoFixture::ChunkFileIds() const {
  std::vector<std::string> ids;
  if (!fs::exists(CasRoot())) return ids;
  for (const auto& entry : fs::recursive_directory_iterator(CasRoot())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 && name.ends_with(".zst")) {
      ids.push_back(name.substr(0, name.size() - 4));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> FolderChecksums(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // The host's lock file, SQLite's shared-memory index and an empty write-ahead log hold no
    // repository data.
    if (!entry.is_regular_file() || name == ".lock" || name.ends_with("-shm") ||
        (name.ends_with("-wal") && entry.file_size() == 0)) {
      continue;
    }
    const std::string bytes = ReadFile(entry.path());
    lines.push_back(fs::relative(entry.path(), root).string() + " " +
                    std::to_string(bytes.size()) + " " +
                    ManifestReadFixture::HashOf(Bytes(bytes)));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> DatabaseRows(const std::string& path) {
  SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
  std::vector<std::string> tables;
  {
    SqliteStatement names =
        connection.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    while (names.Step()) tables.push_back(names.GetText(0));
  }
  std::vector<std::string> rows;
  for (const auto& table : tables) {
    SqliteStatement select = connection.Prepare("SELECT * FROM \"" + table + "\";");
    while (select.Step()) {
      std::string row = table + ":";
      for (int c = 0; c < select.ColumnCount(); ++c) {
        row += "|";
        if (!select.IsNull(c)) {
          const auto blob = select.GetBlob(c);
          row += std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
        }
      }
      rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace kovra::test
