#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kovra {

// The per-run spill folder R/tmp/gc/<yyyyMMdd_HHmmss>_<32 hex> of one garbage collection, with
// its four bucket folders: reachable chunk ids (reachable/reachable_<B>.txt), reachable tree
// hashes (tree_reachable/), chunk-file records (cas/cas_<B>.bin) and garbage records
// (garbage/garbage_<B>.bin), plus content/ (content hashes), deleted_ids.txt and
// deleted_snapshot_stats.txt. The run owns the folder: Dispose (and the destructor) removes it
// and then R/tmp/gc when that is empty. One flow uses it; the bucket sets are not thread-safe.
//
// Removing the folder means unlinking some 12,000 files written moments ago, which on a busy
// disk waits for each one's writeback: seconds, even with several threads. A cancelled run
// cannot wait that long, so DisposeWithin removes what it can in a fixed time and leaves the
// rest where it is; the next real collection clears R/tmp, this folder included, before it
// starts. Nothing of the repository depends on a spill folder.
class GcSpillRun {
 public:
  // An ordered set of buckets: each bucket once, in first-seen order.
  class BucketSet {
   public:
    void Add(std::uint32_t bucket) {
      if (seen_.insert(bucket).second) order_.push_back(bucket);
    }
    const std::vector<std::uint32_t>& Items() const noexcept { return order_; }
    bool Empty() const noexcept { return order_.empty(); }

   private:
    std::unordered_set<std::uint32_t> seen_;
    std::vector<std::uint32_t> order_;
  };

  // Creates the run folder (with R/tmp/gc) and its four sub-folders. IoError when one cannot
  // be created.
  static GcSpillRun Create(std::string_view workspaceRoot, int bucketPrefixLength);

  GcSpillRun(GcSpillRun&& other) noexcept;
  GcSpillRun& operator=(GcSpillRun&&) = delete;
  GcSpillRun(const GcSpillRun&) = delete;
  ~GcSpillRun();

  std::string GetReachablePath(std::uint32_t bucket) const;
  std::string GetTreeReachablePath(std::uint32_t bucket) const;
  std::string GetContentPath(std::uint32_t bucket) const;
  std::string GetCasPath(std::uint32_t bucket) const;
  std::string GetGarbagePath(std::uint32_t bucket) const;

  // Removes the run folder, then R/tmp/gc when empty; `workers` threads unlink the files. A
  // stop on `stop` leaves what was not removed yet. Best effort, never throws; only the first
  // call (or the destructor) acts.
  void Dispose(int workers = 1, std::stop_token stop = {}) noexcept;
  // Dispose that gives up after `budget`, the rest of the folder left for the next clearing of
  // R/tmp. The thread that keeps the time is started and joined here; when it cannot be started
  // the whole folder is left.
  void DisposeWithin(int workers, std::chrono::milliseconds budget) noexcept;

  const std::string& RootDir() const noexcept { return rootDir_; }
  const std::string& ReachableDir() const noexcept { return reachableDir_; }
  const std::string& TreeReachableDir() const noexcept { return treeReachableDir_; }
  const std::string& ContentDir() const noexcept { return contentDir_; }
  const std::string& CasDir() const noexcept { return casDir_; }
  const std::string& GarbageDir() const noexcept { return garbageDir_; }
  const std::string& DeletedIdsPath() const noexcept { return deletedIdsPath_; }
  const std::string& DeletedSnapshotStatsPath() const noexcept { return statsPath_; }
  int BucketPrefixLength() const noexcept { return prefixLength_; }

  BucketSet CasBuckets;
  BucketSet GarbageBuckets;

 private:
  GcSpillRun(std::string rootDir, int prefixLength);
  std::string BucketFile(const std::string& dir, std::string_view prefix, std::uint32_t bucket,
                         std::string_view extension) const;

  std::string rootDir_;
  std::string reachableDir_;
  std::string treeReachableDir_;
  std::string contentDir_;
  std::string casDir_;
  std::string garbageDir_;
  std::string deletedIdsPath_;
  std::string statsPath_;
  int prefixLength_;
  bool disposed_ = false;
};

}  // namespace kovra
