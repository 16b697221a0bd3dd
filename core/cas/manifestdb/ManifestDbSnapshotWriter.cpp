#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbTripwire.h"
#include "core/common/AsciiText.h"
#include "core/common/IIncrementalHasher.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

std::shared_ptr<SqliteConnection> CheckArguments(std::shared_ptr<SqliteConnection> connection,
                                                 std::string_view workspaceRoot,
                                                 std::string_view space,
                                                 std::string_view snapshotId,
                                                 std::string_view version,
                                                 std::string_view snapshotIdRoot) {
  if (!connection) throw ArgumentNullError("The connection must not be null.", "conn");
  const std::pair<std::string_view, const char*> required[] = {
      {workspaceRoot, "workspaceRoot"}, {space, "space"}, {snapshotId, "snapshotId"},
      {version, "version"}};
  for (const auto& [value, name] : required) {
    if (value.empty()) throw ArgumentNullError(std::string(name) + " must not be empty.", name);
  }
  if (AsciiText::IsBlank(snapshotIdRoot)) {
    throw ArgumentNullError("snapshotIdRoot must not be blank.", "snapshotIdRoot");
  }
  return connection;
}

std::string RelativeRootPath(std::string_view workspaceRoot, std::string_view snapshotIdRoot) {
  const std::filesystem::path workspace = KovraPaths::NormalizeRoot(workspaceRoot);
  const std::filesystem::path snapshot = KovraPaths::NormalizeRoot(snapshotIdRoot);
  std::string relative = snapshot.lexically_relative(workspace).generic_string();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

// Operations taken from the queue per wake-up: enough that producers waiting on a full queue are
// woken once per batch rather than once per row. A batch in hand no longer counts against the
// queue's byte budget, so its own weight is capped to keep the writer's total within budget.
constexpr std::size_t kReceiveBatch = 256;
constexpr std::size_t kReceiveBatchWeight = 8u << 20;

// What a queued operation holds in memory beyond its fixed size, for the queue's byte budget.
std::size_t ChunkListWeight(const std::vector<ChunkRef>& chunks) {
  return chunks.size() * (sizeof(ChunkRef) + 64);
}

// Sets one of the connection's PRAGMAs (a fixed name, never user text) for the writer's life
// and puts back the value it found, at the end or earlier through Restore().
class PragmaHeld {
 public:
  PragmaHeld(SqliteConnection& db, std::string_view name, std::int64_t value)
      : db_(db),
        name_(name),
        found_(db.QueryInt64("PRAGMA " + name_ + ";").value_or(value)),
        current_(found_) {
    Set(value);
  }
  ~PragmaHeld() {
    try {
      Restore();
    } catch (...) {
      // A connection that cannot take the setting back is closed by its owner next.
    }
  }
  PragmaHeld(const PragmaHeld&) = delete;
  PragmaHeld& operator=(const PragmaHeld&) = delete;

  void Restore() { Set(found_); }
  // Holds `value` instead from now on; the end puts the found value back all the same.
  void Hold(std::int64_t value) { Set(value); }

 private:
  void Set(std::int64_t value) {
    if (value == current_) return;
    db_.Execute(fmt::format("PRAGMA {}={};", name_, value));
    current_ = value;
  }

  SqliteConnection& db_;
  const std::string name_;
  const std::int64_t found_;
  std::int64_t current_;
};

// A save that writes few new rows (an unchanged one) still reads every folder's stored tree to
// compare it with its own, and a large page cache would only fill with those pages, more of them
// the larger the repository. The writer reads through a small cache until its new rows show a
// save whose index pages are worth keeping in the database's full cache.
constexpr std::int64_t kSmallCacheKib = 2048;
constexpr std::int64_t kNewRowsForFullCache = 4096;
// A save that writes many more new rows (a first save of a large tree) spreads its hashes over
// index pages of a database that outgrows the connection's cache: inside its one transaction every
// page evicted dirty is written to the log and read back from it, often many times over. Such a
// save holds a cache large enough for the indexes it fills; SQLite takes the pages only as used.
constexpr std::int64_t kNewRowsForLargeCache = 32768;
constexpr std::int64_t kLargeCacheKib = 65536;

}  // namespace

// The three statements every operation reuses; they live and die on the background thread.
struct ManifestDbSnapshotWriter::Commands {
  SqliteStatement content;
  SqliteStatement chunk;
  SqliteStatement tree;
};

ManifestDbSnapshotWriter::ManifestDbSnapshotWriter(
    std::shared_ptr<SqliteConnection> connection, std::shared_ptr<std::atomic<bool>> busyFlag,
    std::string_view workspaceRoot, std::string_view space, std::string_view snapshotId,
    std::string_view snapshotIdRoot, std::string_view version, std::int64_t createdUtcTicks,
    bool isWindows, IIncrementalHasher* tripwireHasher)
    : connection_(CheckArguments(std::move(connection), workspaceRoot, space, snapshotId, version,
                                 snapshotIdRoot)),
      busyFlag_(std::move(busyFlag)),
      space_(space),
      snapshotId_(snapshotId),
      version_(version),
      snapshotRootRel_(RelativeRootPath(workspaceRoot, snapshotIdRoot)),
      createdUtcTicks_(createdUtcTicks),
      isWindows_(isWindows),
      caseSensitive_(!isWindows),
      tripwireHasher_(tripwireHasher),
      treeStoreRoot_(KovraPaths::GetTreeStoreRoot(workspaceRoot)),
      treeStore_(treeStoreRoot_, kTreeStoreCompressionLevel),
      queue_(kQueueCapacity, kQueuedPayloadBudget) {
  background_ = std::thread([this] { WriterLoop(); });
}

ManifestDbSnapshotWriter::~ManifestDbSnapshotWriter() {
  Dispose();
  WaitForBackground();
}

void ManifestDbSnapshotWriter::AddContent(std::string_view contentHash, std::int64_t bytes,
                                          std::vector<ChunkRef> chunks) {
  if (contentHash.empty()) throw ArgumentNullError("contentHash must not be empty.", "contentHash");
  EnsureNotCompleted();
  const std::size_t weight = ChunkListWeight(chunks);
  Enqueue(ContentOp{std::string(contentHash), bytes, std::move(chunks)}, weight);
}

void ManifestDbSnapshotWriter::AddContents(std::vector<ContentOp>& contents) {
  for (const ContentOp& content : contents) {
    if (content.ContentHash.empty()) {
      throw ArgumentNullError("contentHash must not be empty.", "contentHash");
    }
  }
  EnsureNotCompleted();
  std::vector<std::pair<Operation, std::size_t>> operations;
  operations.reserve(contents.size());
  for (ContentOp& content : contents) {
    const std::size_t weight = ChunkListWeight(content.Chunks);
    operations.emplace_back(std::move(content), weight);
  }
  contents.clear();
  if (queue_.SendMany(operations)) return;
  EnsureNotCompleted();
  throw InvalidOperationError("Snapshot writer is disposed and accepts no more operations.");
}

void ManifestDbSnapshotWriter::AddTree(std::string_view treeHash,
                                       std::span<const std::uint8_t> payload) {
  if (treeHash.empty()) throw ArgumentNullError("treeHash must not be empty.", "treeHash");
  if (payload.empty()) return;
  AddTree(treeHash, std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

void ManifestDbSnapshotWriter::AddTree(std::string_view treeHash,
                                       std::vector<std::uint8_t>&& payload) {
  if (treeHash.empty()) throw ArgumentNullError("treeHash must not be empty.", "treeHash");
  if (payload.empty()) return;
  EnsureNotCompleted();
  const std::int32_t entryCount = TryReadTreeEntryCount(payload);
  const std::size_t weight = payload.size();
  Enqueue(TreeOp{std::string(treeHash), entryCount, std::move(payload)}, weight);
}

void ManifestDbSnapshotWriter::AddTreeExternalSpool(std::string_view treeHash,
                                                    std::int32_t entryCount,
                                                    std::string_view spoolFilePath) {
  if (AsciiText::IsBlank(treeHash)) {
    throw ArgumentNullError("treeHash must not be blank.", "treeHash");
  }
  if (entryCount < 0) {
    throw ArgumentOutOfRangeError("entryCount must not be negative.", "entryCount");
  }
  if (AsciiText::IsBlank(spoolFilePath)) {
    throw ArgumentNullError("spoolFilePath must not be blank.", "spoolFilePath");
  }
  EnsureNotCompleted();
  Enqueue(TreeSpoolOp{std::string(treeHash), entryCount, std::string(spoolFilePath)}, 0);
}


void ManifestDbSnapshotWriter::SetSnapshotStats(std::int64_t fileCount, std::int64_t dirCount,
                                                std::int64_t symlinkCount,
                                                std::int64_t totalBytes) {
  EnsureNotCompleted();
  fileCount_.exchange(fileCount);
  dirCount_.exchange(dirCount);
  symlinkCount_.exchange(symlinkCount);
  totalBytes_.exchange(totalBytes);
}

void ManifestDbSnapshotWriter::SetRootTreeHash(std::string_view treeHash) {
  if (AsciiText::IsBlank(treeHash)) return;
  EnsureNotCompleted();
  std::lock_guard lock(namesMutex_);
  rootTreeHash_ = std::string(treeHash);
}

void ManifestDbSnapshotWriter::WriteAhead() {
  EnsureNotCompleted();
  Enqueue(WriteAheadOp{}, 0);
}

void ManifestDbSnapshotWriter::Complete() {
  if (completed_.exchange(true)) return;
  commitRequested_.store(true);
  queue_.Complete();
  WaitForBackground();
  if (failed_.load(std::memory_order_acquire)) {
    try {
      std::rethrow_exception(failure_);
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("ManifestDb writer failed."));
    }
  }
}

void ManifestDbSnapshotWriter::Dispose() {
  if (disposed_.exchange(true)) return;
  queue_.Complete();
}

void ManifestDbSnapshotWriter::EnsureNotCompleted() const {
  if (completed_.load()) throw InvalidOperationError("Snapshot writer is already completed.");
  if (failed_.load(std::memory_order_acquire)) {
    try {
      std::rethrow_exception(failure_);
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("Snapshot writer is in failed state."));
    }
  }
}

void ManifestDbSnapshotWriter::Enqueue(Operation operation, std::size_t weight) {
  if (queue_.Send(std::move(operation), {}, weight)) return;
  // The queue was closed while this producer waited: say why.
  EnsureNotCompleted();
  throw InvalidOperationError("Snapshot writer is disposed and accepts no more operations.");
}

void ManifestDbSnapshotWriter::WaitForBackground() {
  std::lock_guard lock(joinMutex_);
  if (!background_.joinable()) return;
  background_.join();
  busyFlag_->store(false);
}

std::int32_t ManifestDbSnapshotWriter::TryReadTreeEntryCount(
    std::span<const std::uint8_t> payload) {
  static constexpr std::uint8_t kMagic[] = {'K', 'T', 'R', 'E', 'E'};
  if (payload.size() < 8 || !std::equal(std::begin(kMagic), std::end(kMagic), payload.begin())) {
    return 0;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t position = 6 + i;
    if (position >= payload.size()) return 0;
    const std::uint8_t byte = payload[position];
    // Bits that would land above bit 31 are dropped, as a 32-bit reader drops them.
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      return (value & 0x80000000u) != 0 ? 0 : static_cast<std::int32_t>(value);
    }
  }
  return 0;
}

void ManifestDbSnapshotWriter::WriterLoop() noexcept {
  std::optional<SqliteTransaction> tx;
  try {
    // While a save writes, SQLite would copy the log into the database (and flush both) after
    // each transaction once the log is past its threshold: a dozen flushes for a large save, each
    // of them waiting behind the chunk store's flushes of the whole file system. The log is copied
    // once instead, when the last connection closes or a later writer passes the threshold.
    const PragmaHeld checkpointsHeldBack(*connection_, "wal_autocheckpoint", 0);
    PragmaHeld cache(*connection_, "cache_size", -kSmallCacheKib);
    EnsureSnapshotRowCreated();
    EnsureMetaRecorded();
    SqliteConnection& db = *connection_;
    Commands commands{
        db.Prepare("INSERT OR IGNORE INTO contents(content_hash, bytes, first_seen_seq) "
                   "VALUES($h, $b, $seq);"),
        db.Prepare("INSERT OR IGNORE INTO content_chunks(content_hash, ord, chunk_id, chunk_len) "
                   "VALUES($h, $o, $id, $len);"),
        // The payload is named by its hash, so a stored row that differs from it was damaged:
        // the save puts the good bytes back instead of referring to the damage again.
        db.Prepare("INSERT INTO trees(tree_hash, entry_count, payload, first_seen_seq) "
                   "VALUES($h, $c, $p, $seq) ON CONFLICT(tree_hash) DO UPDATE SET "
                   "entry_count = excluded.entry_count, payload = excluded.payload WHERE "
                   "trees.payload IS NOT excluded.payload OR "
                   "trees.entry_count IS NOT excluded.entry_count;")};
    // Every row of the save goes into one transaction. Its hashes land all over the indexes, so
    // committing in parts wrote most index pages to the log once per part: a log three times the
    // size of the database after a large first save, all of it copied back when the database
    // closes. A save that does not complete then also leaves no rows behind but its pending one.
    std::vector<Operation> batch;
    batch.reserve(kReceiveBatch);
    while (queue_.ReceiveBatch(batch, kReceiveBatch, kReceiveBatchWeight)) {
      for (const Operation& operation : batch) {
        if (!tx) tx.emplace(db);
        std::visit(
            [&](const auto& op) {
              using T = std::decay_t<decltype(op)>;
              if constexpr (std::is_same_v<T, ContentOp>) {
                WriteContent(commands, op);
              } else if constexpr (std::is_same_v<T, TreeOp>) {
                WriteTree(commands, op);
              } else if constexpr (std::is_same_v<T, TreeSpoolOp>) {
                WriteTreeSpool(commands, op);
              } else {
                WriteAheadOfCommit(seq_.load());
              }
            },
            operation);
      }
      batch.clear();
      if (newRows_ >= kNewRowsForLargeCache) {
        cache.Hold(-kLargeCacheKib);
      } else if (newRows_ >= kNewRowsForFullCache) {
        cache.Restore();
      }
    }
    std::optional<std::string> rootTreeHash;
    {
      std::lock_guard lock(namesMutex_);
      rootTreeHash = rootTreeHash_;
    }
    const std::int64_t seq = seq_.load();
    if (!rootTreeHash || !commitRequested_.load()) {
      // Abandoned, not failed: the owner gave up before naming a root or before completing. Its
      // rows are all in the open transaction, so they go with it; the clean-up removes the rest.
      if (tx) tx->Rollback();
      tx.reset();
      if (seq > 0) CleanupSnapshotOwnedArtifacts(seq);
    } else {
      // The rows and the finished snapshot row commit together: one commit, and no moment in
      // which the rows are there but the snapshot is still pending.
      if (!tx) tx.emplace(db);
      FinalizeSnapshot(seq, *rootTreeHash);
      tx->Commit();
      tx.reset();
    }
  } catch (...) {
    failure_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
    // Wakes every producer blocked on the full queue; they see the failed state.
    queue_.Complete(failure_);
    while (queue_.TryReceive()) {
    }
    if (tx) tx->Rollback();
    tx.reset();
    const std::int64_t seq = seq_.load();
    if (seq > 0) {
      try {
        CleanupSnapshotOwnedArtifacts(seq);
      } catch (...) {
        // The pending row stays; the next opening for writing removes it.
      }
    }
  }
}

void ManifestDbSnapshotWriter::EnsureSnapshotRowCreated() {
  if (seq_.load() != 0) return;
  SqliteConnection& db = *connection_;
  SqliteTransaction tx(db);
  SqliteStatement insert = db.Prepare(
      "INSERT INTO snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
      "case_sensitive, created_utc_ticks, status) "
      "VALUES($space, $id, $ver, $root, $win, $cs, $ticks, 0);");
  insert.Bind(1, space_)
      .Bind(2, snapshotId_)
      .Bind(3, version_)
      .Bind(4, snapshotRootRel_)
      .Bind(5, isWindows_ ? 1 : 0)
      .Bind(6, caseSensitive_ ? 1 : 0)
      .Bind(7, createdUtcTicks_);
  insert.Run();
  const std::int64_t seq = db.QueryInt64("SELECT last_insert_rowid();").value_or(0);
  tx.Commit();
  seq_.exchange(seq);
}

void ManifestDbSnapshotWriter::EnsureMetaRecorded() noexcept {
  try {
    SqliteConnection& db = *connection_;
    SqliteStatement insert = db.Prepare("INSERT OR IGNORE INTO meta(key, value) VALUES($k, $v);");
    for (const char* key : {"hash.content.type", "hash.tree.type", "hash.chunk_id.type"}) {
      insert.Bind(1, key).Bind(2, kHashImplementationName);
      insert.Run();
    }
    db.Execute("INSERT OR IGNORE INTO meta(key, value) VALUES('name.case_sensitive.windows', '0');");
    db.Execute("INSERT OR IGNORE INTO meta(key, value) VALUES('name.case_sensitive.linux', '1');");
    db.Execute("INSERT OR IGNORE INTO meta(key, value) VALUES('unicode.normalize', 'none');");
  } catch (...) {
    // The meta rows only describe the formats to other readers; the snapshot does not need them.
  }
}

void ManifestDbSnapshotWriter::WriteContent(Commands& commands, const ContentOp& op) {
  const std::int64_t seq = seq_.load();
  commands.content.Bind(1, op.ContentHash).Bind(2, op.Bytes).Bind(3, seq);
  commands.content.Run();
  // An existing content keeps the chunk list stored first and belongs to its first snapshot.
  if (connection_->Changes() != 1) return;
  digestAhead_.reset();
  newRows_ += 1 + static_cast<std::int64_t>(op.Chunks.size());
  newContentCount_.fetch_add(1);
  newContentBytes_.fetch_add(op.Bytes);
  for (std::size_t ord = 0; ord < op.Chunks.size(); ++ord) {
    const ChunkRef& chunk = op.Chunks[ord];
    commands.chunk.Bind(1, op.ContentHash)
        .Bind(2, static_cast<std::int64_t>(ord))
        .Bind(3, chunk.ChunkId)
        .Bind(4, static_cast<std::int64_t>(chunk.Length));
    commands.chunk.Run();
  }
}

void ManifestDbSnapshotWriter::WriteTree(Commands& commands, const TreeOp& op) {
  std::span<const std::uint8_t> stored = op.Payload;
  if (op.Payload.size() > kMaxInlineTreePayload) {
    if (treeStore_.StoreTreeDetailed(op.TreeHash, op.Payload).Created) {
      createdTreeFiles_.push_back(op.TreeHash);
    }
    stored = {};
  }
  commands.tree.Bind(1, op.TreeHash).Bind(2, op.EntryCount).BindBlob(3, stored).Bind(4, seq_.load());
  commands.tree.Run();
}

void ManifestDbSnapshotWriter::WriteTreeSpool(Commands& commands, const TreeSpoolOp& op) {
  if (treeStore_.StoreTreeFromFileDetailed(op.TreeHash, op.SpoolFilePath).Created) {
    createdTreeFiles_.push_back(op.TreeHash);
  }
  commands.tree.Bind(1, op.TreeHash)
      .Bind(2, op.EntryCount)
      .BindBlob(3, std::span<const std::uint8_t>())
      .Bind(4, seq_.load());
  commands.tree.Run();
  ::unlink(op.SpoolFilePath.c_str());
}

void ManifestDbSnapshotWriter::WriteAheadOfCommit(std::int64_t seq) {
  // Written now, the pages reach the disk while the owner still flushes its chunks (whose
  // flush of the file system carries them too), instead of all at the commit.
  connection_->FlushCache();
  digestAhead_ = ComputeDigest(seq);
}

std::optional<ManifestDbTripwire::Digest> ManifestDbSnapshotWriter::ComputeDigest(
    std::int64_t seq) {
  if (!tripwireHasher_) return std::nullopt;
  try {
    return ManifestDbTripwire::ComputeNewFileContentHash(*connection_, *tripwireHasher_, seq);
  } catch (...) {
    // Verification then finds no digest to compare; the snapshot itself is sound.
    return std::nullopt;
  }
}

void ManifestDbSnapshotWriter::FinalizeSnapshot(std::int64_t seq,
                                                const std::string& rootTreeHash) {
  SqliteConnection& db = *connection_;
  std::optional<ManifestDbTripwire::Digest> digest =
      digestAhead_ ? std::exchange(digestAhead_, std::nullopt) : ComputeDigest(seq);
  SqliteStatement update = db.Prepare(
      "UPDATE snapshots SET  status=1,  root_tree_hash=$rth,  file_count=$fc, dir_count=$dc, "
      "symlink_count=$sc, total_bytes=$tb,  new_file_content_hash_alg=$alg, "
      "new_file_content_hash=$hash,  new_file_content_count=$ncc, new_file_content_bytes=$ncb  "
      "WHERE seq=$seq;");
  update.Bind(1, rootTreeHash)
      .Bind(2, fileCount_.load())
      .Bind(3, dirCount_.load())
      .Bind(4, symlinkCount_.load())
      .Bind(5, totalBytes_.load());
  if (digest) {
    update.Bind(6, digest->AlgorithmName).Bind(7, digest->Hash);
  } else {
    update.BindNull(6).BindNull(7);
  }
  update.Bind(8, newContentCount_.load()).Bind(9, newContentBytes_.load()).Bind(10, seq);
  update.Run();
}

void ManifestDbSnapshotWriter::CleanupSnapshotOwnedArtifacts(std::int64_t seq) {
  SqliteConnection& db = *connection_;
  // Every other row of the save was in the transaction rolled back before this; the pending row
  // was committed on its own.
  SqliteStatement remove = db.Prepare("DELETE FROM snapshots WHERE seq=$seq;");
  remove.Bind(1, seq);
  remove.Run();
  // A tree file this save wrote stays where a committed row of another snapshot names it.
  std::vector<std::string> unnamed;
  SqliteStatement named = db.Prepare("SELECT 1 FROM trees WHERE tree_hash=$h;");
  for (const std::string& hash : createdTreeFiles_) {
    named.Bind(1, hash);
    const bool stillNamed = named.Step();
    named.Reset();
    if (!stillNamed) unnamed.push_back(hash);
  }
  ManifestDb::DeleteTreeFilesBestEffort(treeStoreRoot_, unnamed);
}

}  // namespace kovra
