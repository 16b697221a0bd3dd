/*
 * Builds manifest databases and tree files for tests that read them. Data gets in by two routes:
 * WriteSnapshot drives the real snapshot writer, while the Add helpers insert rows directly and
 * can therefore create states such as a missing folder, a missing root or a damaged payload. Trees
 * are keyed by the BLAKE3 hash of their encoded payload, so children must be added before the
 * parent that names them. The inserting helpers open their own short-lived connection to the same
 * database file.
 */
#include "cas/manifestdb/ManifestReadFixture.h"

#include <fmt/format.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/cas/ChunkFileLayout.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra::test {

ManifestReadFixture::ManifestReadFixture() {
  std::filesystem::create_directories(KovraPaths::GetSnapshotsRoot(Workspace()));
  // Opening through ManifestDb creates the database; it is disposed at once because the helpers
  // work through connections of their own.
  ManifestDb::Open(DbPath())->Dispose();
}

std::string ManifestReadFixture::DbPath() const {
  return KovraPaths::GetManifestDbPath(Workspace());
}

std::string ManifestReadFixture::TreeRoot() const {
  return KovraPaths::GetTreeStoreRoot(Workspace());
}

SqliteConnection ManifestReadFixture::Connect() const {
  SqliteConnection connection(DbPath(), SqliteConnection::Mode::ReadWrite);
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once with a
  // busy error.
  connection.SetBusyTimeout(5000);
  return connection;
}

ManifestReadFixture::Entry ManifestReadFixture::File(std::string name, std::string contentHash,
                                                     std::int64_t size, std::int64_t ticks) {
  return Entry{TreePayloadCodec::kKindFile,
               std::move(name),
               std::move(contentHash),
               std::nullopt,
               size,
               ticks};
}

// The slot that holds a content hash for a file holds the child's tree hash here; size and ticks
// stay 0.
ManifestReadFixture::Entry ManifestReadFixture::Dir(std::string name, std::string treeHash) {
  return Entry{
      TreePayloadCodec::kKindDirectory, std::move(name), std::move(treeHash), std::nullopt, 0, 0};
}

// The third slot carries the link kind, such as "file", in place of a hash, and the fourth, left
// empty for files and directories, carries the target.
ManifestReadFixture::Entry ManifestReadFixture::Link(std::string name, std::string kind,
                                                     std::string target) {
  return Entry{
      TreePayloadCodec::kKindSymlink, std::move(name), std::move(kind), std::move(target), 0, 0};
}

std::string ManifestReadFixture::HashOf(const std::vector<std::uint8_t>& bytes) {
  auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
  hasher->Append(bytes);
  return hasher->FinalizeHexAndReset();
}

std::vector<std::uint8_t> ManifestReadFixture::Encode(const std::vector<Entry>& entries) {
  return TreePayloadCodec::EncodePayload(entries, true);
}

// The order matters: the folder exists before the writer starts, the trees go in before the root
// is named, and Complete comes last. The root hash is passed on as given, so the caller must
// supply the hash of one of the payloads to get a readable snapshot.
std::int64_t ManifestReadFixture::WriteSnapshot(
    const std::string& space, const std::string& id,
    const std::vector<std::vector<std::uint8_t>>& payloads, const std::string& rootTreeHash) {
  const std::string folder = KovraPaths::GetSnapshotIdPath(Workspace(), space, id);
  std::filesystem::create_directories(folder);
  auto db = ManifestDb::Open(DbPath());
  {
    auto writer = db->BeginSnapshotWriter(Workspace(), space, id, folder, "cas:1",
                                          638712864000000000, false, nullptr);
    for (const auto& payload : payloads) writer->AddTree(HashOf(payload), payload);
    writer->SetRootTreeHash(rootTreeHash);
    writer->Complete();
  }
  db->Dispose();
  // The seq is looked up by space and id through a fresh connection, which sees only what the
  // writer has committed.
  SqliteConnection connection = Connect();
  SqliteStatement seq =
      connection.Prepare("SELECT seq FROM snapshots WHERE space = ?1 AND snapshot_id = ?2;");
  seq.Bind(1, space);
  seq.Bind(2, id);
  if (!seq.Step()) throw std::runtime_error("the snapshot writer left no row in a test fixture");
  return seq.GetInt64(0);
}

std::string ManifestReadFixture::AddTree(const std::vector<Entry>& entries) {
  const auto payload = TreePayloadCodec::EncodePayload(entries, true);
  const std::string hash = HashOf(payload);
  AddTreeRow(hash, payload);
  return hash;
}

// INSERT OR IGNORE makes a key conflict a silent no-op, so adding the same tree twice is harmless,
// but a different payload under a stored hash does not replace the old one. A payload that yields
// no entry count is stored with 0, which lets damaged bytes in.
void ManifestReadFixture::AddTreeRow(const std::string& hash,
                                     const std::vector<std::uint8_t>& payload) {
  SqliteConnection connection = Connect();
  SqliteStatement insert = connection.Prepare(
      "INSERT OR IGNORE INTO trees(tree_hash, entry_count, payload, first_seen_seq) "
      "VALUES(?1, ?2, ?3, NULL);");
  insert.Bind(1, hash);
  insert.Bind(2,
              static_cast<std::int64_t>(TreePayloadCodec::TryGetEntryCount(payload).value_or(0)));
  insert.BindBlob(3, payload);
  insert.Run();
}

std::vector<std::uint8_t> ManifestReadFixture::ZstdFrame(const std::vector<std::uint8_t>& raw) {
  // ZSTD_compressBound gives the worst-case size, so the buffer is large enough even for input
  // that does not shrink.
  std::vector<std::uint8_t> frame(ZSTD_compressBound(raw.size()));
  const std::size_t size = ZSTD_compress(frame.data(), frame.size(), raw.data(), raw.size(), 4);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd compression failed in a test fixture");
  // Cuts off the unused tail; otherwise the frame would be followed by zero bytes.
  frame.resize(size);
  return frame;
}

std::string ManifestReadFixture::AddExternalTree(const std::vector<Entry>& entries) {
  const auto payload = TreePayloadCodec::EncodePayload(entries, true);
  // The key is the hash of the uncompressed payload, the same as AddTree would give for these
  // entries.
  const std::string hash = HashOf(payload);
  ZstdTreeObjectStore(TreeRoot(), 4).StoreTreeDetailed(hash, payload);
  AddTreeRow(hash, {});
  return hash;
}

// The bytes are written unchanged and not checked against the hash. A caller passes ZstdFrame
// output for a well-formed file, or anything else for a damaged one.
void ManifestReadFixture::AddExternalTreeFile(const std::string& hash,
                                              const std::vector<std::uint8_t>& fileBytes) {
  const std::string path = ChunkFileLayout::ForTrees(TreeRoot()).PathOf(hash);
  // An ofstream does not create missing parent directories.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(fileBytes.data()),
            static_cast<std::streamsize>(fileBytes.size()));
  out.close();
  AddTreeRow(hash, {});
}

// Bypasses the writer, so any status can be stored. The file count 3 and total 30 are fixed and do
// not follow from the tree behind the root hash.
std::int64_t ManifestReadFixture::AddSnapshot(const std::string& space, const std::string& id,
                                              int status, const std::string& rootTreeHash,
                                              bool createFolder) {
  SqliteConnection connection = Connect();
  SqliteStatement insert = connection.Prepare(
      "INSERT INTO snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
      "case_sensitive, created_utc_ticks, status, root_tree_hash, file_count, total_bytes) "
      "VALUES(?1, ?2, 'cas:1', ?3, 0, 1, 638712864000000000, ?4, ?5, 3, 30);");
  insert.Bind(1, space);
  insert.Bind(2, id);
  insert.Bind(3, fmt::format(".kovra/snapshots/{}/{}", space, id));
  insert.Bind(4, status);
  // An empty string stands for a snapshot without a root and is stored as NULL.
  if (rootTreeHash.empty()) {
    insert.BindNull(5);
  } else {
    insert.Bind(5, rootTreeHash);
  }
  insert.Run();
  if (createFolder) {
    std::filesystem::create_directories(KovraPaths::GetSnapshotIdPath(Workspace(), space, id));
  } else {
    // Only the id folder is left out; the space folder above it still exists.
    std::filesystem::create_directories(KovraPaths::GetSnapshotsSpacePath(Workspace(), space));
  }
  // SQLite keeps the last rowid per connection, so it must be read from the one that did the
  // insert.
  return connection.LastInsertRowId();
}

// The content size is the sum of its chunk lengths: chunks of 4 and 6 give bytes 10, with ord 0
// and 1. An empty list gives a content row of 0 bytes and no chunk rows.
void ManifestReadFixture::AddContent(
    const std::string& contentHash,
    const std::vector<std::pair<std::string, std::int32_t>>& chunks) {
  SqliteConnection connection = Connect();
  std::int64_t total = 0;
  for (const auto& chunk : chunks) total += chunk.second;
  SqliteStatement content = connection.Prepare(
      "INSERT INTO contents(content_hash, bytes, first_seen_seq) VALUES(?1, ?2, 1);");
  content.Bind(1, contentHash);
  content.Bind(2, total);
  content.Run();
  SqliteStatement chunkRow = connection.Prepare(
      "INSERT INTO content_chunks(content_hash, ord, chunk_id, chunk_len) VALUES(?1, ?2, ?3, ?4);");
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // One statement serves all chunks. SQLite rejects new bindings on a stepped statement until it
    // is reset, so this relies on Run leaving it reset.
    chunkRow.Bind(1, contentHash);
    chunkRow.Bind(2, static_cast<std::int64_t>(i));
    chunkRow.Bind(3, chunks[i].first);
    chunkRow.Bind(4, chunks[i].second);
    chunkRow.Run();
  }
}

// Second 7 gives 20250101T000007000Z_0193f3c0-0000-7000-8000-000000000007. The zero padding makes
// ids for seconds 0 to 59 sort as text in time order.
std::string SnapshotIdAt(int second) {
  return fmt::format("20250101T0000{:02d}000Z_0193f3c0-0000-7000-8000-{:012d}", second, second);
}

}  // namespace kovra::test
