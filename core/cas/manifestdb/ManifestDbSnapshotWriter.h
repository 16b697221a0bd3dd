#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/cas/ChunkRef.h"
#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestDbTripwire.h"
#include "core/common/BoundedChannel.h"

namespace kovra {

class IIncrementalHasher;
class SqliteConnection;
class SqliteStatement;

// Records one snapshot in manifest.db. The save's file workers and tree builder hand it contents
// and trees; a background thread, started by the constructor, owns the database connection for the
// writer's whole life: it inserts the pending snapshot row, writes the queued operations in one
// transaction, and at the end either finalises the row (root tree hash, totals, tripwire digest)
// in that same transaction or rolls that transaction back and removes the pending row and the
// tree files it wrote that no committed row names.
//
// Threads: the Add* and Set* calls may come from any number of threads at once; queued operations keep the order in which they were added. Producers wait only while the
// queue is full (8192 operations or 256 MiB of queued payload). If the background thread fails,
// every producer waiting on the full queue wakes at once with InvalidOperationError
// "Snapshot writer is in failed state." (the cause nested), and so does every later call.
// Complete() and destruction belong to the owner.
//
// Lifecycle: take the writer from ManifestDb::BeginSnapshotWriter; add contents and trees;
// SetSnapshotStats; SetRootTreeHash; Complete(); destroy. Only Complete() with a root tree hash
// finalises the snapshot. Without a root tree hash Complete() abandons it (its rows removed) and
// reports no error; destroying a writer that was not completed always abandons it, whatever was
// set: the destructor stops accepting operations, waits for the background thread and removes
// the snapshot's rows. So an owner that gives up simply destroys the writer.
class ManifestDbSnapshotWriter {
 public:
  struct ContentOp {
    std::string ContentHash;
    std::int64_t Bytes = 0;
    std::vector<ChunkRef> Chunks;
    bool operator==(const ContentOp&) const = default;
  };
  struct TreeOp {
    std::string TreeHash;
    std::int32_t EntryCount = 0;
    std::vector<std::uint8_t> Payload;
    bool operator==(const TreeOp&) const = default;
  };
  struct TreeSpoolOp {
    std::string TreeHash;
    std::int32_t EntryCount = 0;
    std::string SpoolFilePath;
    bool operator==(const TreeSpoolOp&) const = default;
  };
  struct WriteAheadOp {
    bool operator==(const WriteAheadOp&) const = default;
  };
  using Operation = std::variant<ContentOp, TreeOp, TreeSpoolOp, WriteAheadOp>;

  static constexpr std::size_t kQueueCapacity = 8192;
  static constexpr std::size_t kQueuedPayloadBudget = 256u << 20;
  // Larger payloads go to the tree store and leave an empty blob in their row.
  static constexpr std::size_t kMaxInlineTreePayload = 4u << 20;
  static constexpr int kTreeStoreCompressionLevel = 4;
  // The value of the meta rows "hash.content.type", "hash.tree.type" and "hash.chunk_id.type":
  // one fixed name of the hashing implementation, the same in every save and on every thread.
  // Rows are only ever inserted when missing, so a repository that already holds another name
  // (an earlier build wrote its C++ class name) keeps it; nothing reads the value back.
  static constexpr const char* kHashImplementationName = "Blake3IncrementalHasher";

  ~ManifestDbSnapshotWriter();
  ManifestDbSnapshotWriter(const ManifestDbSnapshotWriter&) = delete;
  ManifestDbSnapshotWriter& operator=(const ManifestDbSnapshotWriter&) = delete;

  // Queues a file content with its ordered chunk list. ArgumentNullError ("contentHash") for an
  // empty hash. Blocks while the queue is full.
  void AddContent(std::string_view contentHash, std::int64_t bytes, std::vector<ChunkRef> chunks);
  // Queues many contents under one hand-off, in order; `contents` is left empty. The same
  // checks and waits as AddContent.
  void AddContents(std::vector<ContentOp>& contents);
  // Queues a tree payload; an empty payload is ignored. The bytes are copied; pass a vector by
  // rvalue to hand them over without a copy. ArgumentNullError ("treeHash") for an empty hash.
  void AddTree(std::string_view treeHash, std::span<const std::uint8_t> payload);
  void AddTree(std::string_view treeHash, std::vector<std::uint8_t>&& payload);
  // Queues a payload the producer spooled to a file; the writer stores it in the tree store and
  // deletes the spool file once the row is written. ArgumentNullError for a blank `treeHash` or
  // `spoolFilePath`, ArgumentOutOfRangeError for a negative `entryCount`.
  void AddTreeExternalSpool(std::string_view treeHash, std::int32_t entryCount,
                            std::string_view spoolFilePath);
  // Later calls replace earlier ones.
  void SetSnapshotStats(std::int64_t fileCount, std::int64_t dirCount, std::int64_t symlinkCount,
                        std::int64_t totalBytes);
  // The last non-blank hash is kept; set it after the last tree and before Complete().
  void SetRootTreeHash(std::string_view treeHash);

  // Asks the background thread to write what is queued so far into the database's log, still
  // uncommitted, and to compute the tripwire digest of the contents written so far: the work a
  // commit would otherwise start with. Returns at once. Meant for the moment the last content
  // has been added and the owner still has to make the chunks durable before Complete(); a
  // content added later makes the digest be computed again when the snapshot is finalised.
  void WriteAhead();
  // Stops accepting operations, waits until the queue is written and the snapshot finalised (with
  // a root tree hash) or abandoned (without). Throws InvalidOperationError "ManifestDb writer failed." (the cause nested) when
  // the background thread failed; the snapshot's rows and tree files have then been removed. Only
  // the first call does anything.
  void Complete();
  // Stops accepting operations without waiting; the add calls then fail with
  // InvalidOperationError. Repeated calls do nothing.
  void Dispose();

  // The entry count in a KTREE payload header; 0 when the header is missing or malformed.
  static std::int32_t TryReadTreeEntryCount(std::span<const std::uint8_t> payload);

 private:
  friend class ManifestDb;
  struct Commands;

  // `connection` is shared with the ManifestDb; `busyFlag` is
  // the database's writer flag, set by BeginSnapshotWriter and cleared here once the background
  // thread has ended. `tripwireHasher` may be null; otherwise the caller owns it and keeps it
  // alive until the writer is destroyed. ArgumentNullError names `workspaceRoot`, `space`,
  // `snapshotId`, `version` (empty) or `snapshotIdRoot` (blank).
  ManifestDbSnapshotWriter(std::shared_ptr<SqliteConnection> connection,
                           std::shared_ptr<std::atomic<bool>> busyFlag,
                           std::string_view workspaceRoot, std::string_view space,
                           std::string_view snapshotId, std::string_view snapshotIdRoot,
                           std::string_view version, std::int64_t createdUtcTicks, bool isWindows,
                           IIncrementalHasher* tripwireHasher);


  void EnsureNotCompleted() const;
  void Enqueue(Operation operation, std::size_t weight);
  void WriterLoop() noexcept;
  void EnsureSnapshotRowCreated();
  void EnsureMetaRecorded() noexcept;
  void WriteContent(Commands& commands, const ContentOp& op);
  void WriteTree(Commands& commands, const TreeOp& op);
  void WriteTreeSpool(Commands& commands, const TreeSpoolOp& op);
  void WriteAheadOfCommit(std::int64_t seq);
  std::optional<ManifestDbTripwire::Digest> ComputeDigest(std::int64_t seq);
  void FinalizeSnapshot(std::int64_t seq, const std::string& rootTreeHash);
  void CleanupSnapshotOwnedArtifacts(std::int64_t seq);
  void WaitForBackground();

  std::shared_ptr<SqliteConnection> connection_;
  std::shared_ptr<std::atomic<bool>> busyFlag_;
  std::string space_;
  std::string snapshotId_;
  std::string version_;
  std::string snapshotRootRel_;
  std::int64_t createdUtcTicks_;
  bool isWindows_;
  bool caseSensitive_;
  IIncrementalHasher* tripwireHasher_;
  std::string treeStoreRoot_;
  ZstdTreeObjectStore treeStore_;
  // Tree files this save wrote, for an undone save to delete those no committed row names.
  // Background thread only.
  std::vector<std::string> createdTreeFiles_;
  // The digest WriteAhead computed, while no content row has been written since. Background
  // thread only.
  std::optional<ManifestDbTripwire::Digest> digestAhead_;
  // Content and chunk rows this save added. Background thread only.
  std::int64_t newRows_ = 0;

  mutable std::mutex namesMutex_;
  std::optional<std::string> rootTreeHash_;

  BoundedChannel<Operation> queue_;
  std::atomic<std::int64_t> seq_{0};
  std::atomic<std::int64_t> fileCount_{0};
  std::atomic<std::int64_t> dirCount_{0};
  std::atomic<std::int64_t> symlinkCount_{0};
  std::atomic<std::int64_t> totalBytes_{0};
  std::atomic<std::int64_t> newContentCount_{0};
  std::atomic<std::int64_t> newContentBytes_{0};
  std::atomic<bool> completed_{false};
  // Set by Complete() before the queue closes: only then may the background thread finalise.
  std::atomic<bool> commitRequested_{false};
  std::atomic<bool> disposed_{false};
  // Set (release) only after failure_ is stored, so a reader that sees it (acquire) sees the cause.
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;

  std::mutex joinMutex_;
  std::thread background_;
};

}  // namespace kovra
