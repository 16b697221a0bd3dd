#include "core/gc/GcTreeSweeps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteInterruptOnStop.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/gc/GcBucketFunction.h"
#include "core/gc/GcFileCleanup.h"
#include "core/gc/GcReachableIdSet.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/GcTextLineReader.h"
#include "core/gc/IGcManifestSource.h"

namespace kovra {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

GcTreeSweeps::ManifestTreeSweepResult GcTreeSweeps::SweepManifestTreeGarbage(
    const std::string& workspaceRoot, const GcSpillRun& run, bool remove,
    IGcManifestSource& manifests, std::stop_token stop) {
  ManifestTreeSweepResult total;
  std::unordered_set<std::string> seen;
  auto refs = manifests.EnumerateManifests(workspaceRoot, stop);
  while (refs.Next()) {
    ThrowIfCancellationRequested(stop);
    const std::string path = refs.Current().ManifestPath;
    if (AsciiText::IsBlank(path) || !seen.insert(path).second || !IsRegularFile(path)) continue;
    const auto result = SweepManifestTreeGarbageInManifest(path, run, remove, stop);
    total.GarbageRows += result.GarbageRows;
    total.DeletedRows += result.DeletedRows;
  }
  return total;
}

GcTreeSweeps::ManifestTreeSweepResult GcTreeSweeps::SweepManifestTreeGarbageInManifest(
    const std::string& manifestPath, const GcSpillRun& run, bool remove, std::stop_token stop) {
  SqliteConnection connection(manifestPath, SqliteConnection::Mode::ReadWrite);
  // The count and the deletion each scan the whole `trees` table in one statement.
  SqliteInterruptOnStop interrupt(connection, stop);
  ManifestDbSchemaVersion::RequireSupported(connection);
  connection.SetBusyTimeout(5000);
  if (!HasTable(connection, "trees")) return {};
  connection.Execute("CREATE TEMP TABLE IF NOT EXISTS gc_tree_reachable (tree_hash TEXT PRIMARY KEY);");
  connection.Execute("DELETE FROM gc_tree_reachable;");
  LoadReachableTreeTempTable(connection, run, stop);
  ThrowIfCancellationRequested(stop);
  static constexpr std::string_view kUnreachable =
      " FROM trees WHERE NOT EXISTS (SELECT 1 FROM gc_tree_reachable r WHERE r.tree_hash = "
      "trees.tree_hash);";
  ManifestTreeSweepResult result;
  result.GarbageRows =
      connection.QueryInt64(std::string("SELECT COUNT(*)") + std::string(kUnreachable)).value_or(0);
  if (remove && result.GarbageRows >= 1) {
    connection.Execute(std::string("DELETE") + std::string(kUnreachable));
    result.DeletedRows = connection.Changes();
  }
  return result;
}

void GcTreeSweeps::LoadReachableTreeTempTable(SqliteConnection& connection, const GcSpillRun& run,
                                              std::stop_token stop) {
  SqliteTransaction transaction(connection, SqliteTransaction::Kind::Deferred);
  auto insert =
      connection.Prepare("INSERT OR IGNORE INTO gc_tree_reachable(tree_hash) VALUES ($h);");
  std::error_code ec;
  for (fs::directory_iterator it(run.TreeReachableDir(), ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    ThrowIfCancellationRequested(stop);
    const std::string name = it->path().filename().string();
    if (!AsciiText::StartsWith(name, "reachable_") || name.size() < 14 ||
        name.substr(name.size() - 4) != ".txt" || !IsRegularFile(it->path().string())) {
      continue;
    }
    GcTextLineReader lines(it->path().string());
    std::string_view line;
    while (lines.NextLine(line)) {
      ThrowIfCancellationRequested(stop);
      const std::string_view hash = AsciiText::Trim(line);
      if (hash.empty()) continue;
      insert.Bind(1, hash);
      insert.Run();
    }
  }
  if (ec) throw IoError("Failed to list the reachable tree hashes in '" + run.TreeReachableDir() + "'.");
  transaction.Commit();
}

bool GcTreeSweeps::HasTable(SqliteConnection& connection, std::string_view table) {
  auto statement = connection.Prepare(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $name LIMIT 1;");
  statement.Bind(1, table);
  return statement.Step() && !statement.IsNull(0);
}

GcTreeSweeps::TreeStoreSweepResult GcTreeSweeps::SweepTreeStoreGarbage(
    const std::string& workspaceRoot, const GcSpillRun& run, bool remove, std::stop_token stop) {
  TreeStoreSweepResult result;
  const ChunkFileLayout layout =
      ChunkFileLayout::ForTrees(KovraPaths::GetTreeStoreRoot(workspaceRoot));
  const std::string& root = layout.Root();
  std::unordered_map<std::uint32_t, std::unique_ptr<GcReachableIdSet>> cache;
  auto files = layout.EnumerateFiles(ChunkFileLayout::UnreadableFolder::Fail, stop);
  for (;;) {
    try {
      if (!files.Next()) break;
    } catch (const OperationCanceledError&) {
      throw;
    } catch (const std::exception&) {
      throw IoError("Failed to list the tree store '" + root + "'.");
    }
    ThrowIfCancellationRequested(stop);
    const ChunkFileLayout::Entry& file = files.Current();
    const std::string path = file.Path();
    if (file.Type == ChunkFileLayout::Entry::Kind::Other || !IsRegularFile(path)) continue;
    std::string hash;
    // The listing matches the ending with case, as file names are.
    if (!layout.TryIdOf(file.Name) || !TryGetTreeHashFromTreeStorePath(path, hash)) continue;
    const std::uint32_t bucket = GcBucketFunction::GetBucketIndex(hash, run.BucketPrefixLength());
    auto found = cache.find(bucket);
    if (found == cache.end()) {
      if (cache.size() >= kMaxCachedBuckets) cache.clear();
      auto set = std::make_unique<GcReachableIdSet>();
      LoadReachableTreeBucket(run, bucket, *set, stop);
      found = cache.emplace(bucket, std::move(set)).first;
    }
    if (found->second->Contains(hash)) continue;
    ++result.GarbageFiles;
    if (!remove) continue;
    if (::unlink(path.c_str()) != 0) continue;
    ++result.DeletedFiles;
    // Remove the emptied hash folders, never the tree store root itself.
    const std::string folder = DurableFiles::ParentOf(path);
    if (folder != root) {
      GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort(folder);
      const std::string parent = DurableFiles::ParentOf(folder);
      if (parent != root) GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort(parent);
    }
  }
  return result;
}

void GcTreeSweeps::LoadReachableTreeBucket(const GcSpillRun& run, std::uint32_t bucket,
                                           GcReachableIdSet& set, std::stop_token stop) {
  const std::string path = run.GetTreeReachablePath(bucket);
  if (DurableFiles::Exists(path)) set.LoadFromFile(path, stop);
}

bool GcTreeSweeps::TryGetTreeHashFromTreeStorePath(std::string_view path, std::string& hash) {
  hash.clear();
  if (AsciiText::IsBlank(path)) return false;
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view ending = ChunkFileLayout::ForTrees({}).Ending();
  if (AsciiText::IsBlank(name) || name.size() < 10) return false;
  if (!AsciiText::EqualsIgnoreCase(name.substr(name.size() - ending.size()), ending)) {
    return false;
  }
  if (name.size() - ending.size() < 4) return false;
  hash = std::string(name.substr(0, name.size() - ending.size()));
  return true;
}

}  // namespace kovra
