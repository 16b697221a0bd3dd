#include "core/gc/GcSpillRun.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/GcBucketFunction.h"
#include "core/gc/GcFileCleanup.h"

namespace kovra {

GcSpillRun GcSpillRun::Create(std::string_view workspaceRoot, int bucketPrefixLength) {
  const UtcDateTime now = UtcTicks::ToDateTime(UtcTicks::Now());
  const std::string runName =
      fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_{}", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, AsciiText::ToLower(KovraUuid::NewGuidHex()));
  const std::string gcRoot = KovraPaths::Combine(KovraPaths::GetTempRoot(workspaceRoot), "gc");
  GcSpillRun run(KovraPaths::Combine(gcRoot, runName), bucketPrefixLength);
  for (const std::string* dir :
       {&run.reachableDir_, &run.treeReachableDir_, &run.casDir_, &run.garbageDir_}) {
    DurableFiles::EnsureDirectories(*dir);
  }
  return run;
}

GcSpillRun::GcSpillRun(std::string rootDir, int prefixLength)
    : rootDir_(std::move(rootDir)),
      reachableDir_(KovraPaths::Combine(rootDir_, "reachable")),
      treeReachableDir_(KovraPaths::Combine(rootDir_, "tree_reachable")),
      contentDir_(KovraPaths::Combine(rootDir_, "content")),
      casDir_(KovraPaths::Combine(rootDir_, "cas")),
      garbageDir_(KovraPaths::Combine(rootDir_, "garbage")),
      deletedIdsPath_(KovraPaths::Combine(rootDir_, "deleted_ids.txt")),
      statsPath_(KovraPaths::Combine(rootDir_, "deleted_snapshot_stats.txt")),
      prefixLength_(prefixLength) {}

GcSpillRun::GcSpillRun(GcSpillRun&& other) noexcept
    : CasBuckets(std::move(other.CasBuckets)),
      GarbageBuckets(std::move(other.GarbageBuckets)),
      rootDir_(std::move(other.rootDir_)),
      reachableDir_(std::move(other.reachableDir_)),
      treeReachableDir_(std::move(other.treeReachableDir_)),
      contentDir_(std::move(other.contentDir_)),
      casDir_(std::move(other.casDir_)),
      garbageDir_(std::move(other.garbageDir_)),
      deletedIdsPath_(std::move(other.deletedIdsPath_)),
      statsPath_(std::move(other.statsPath_)),
      prefixLength_(other.prefixLength_),
      disposed_(std::exchange(other.disposed_, true)) {}

GcSpillRun::~GcSpillRun() { Dispose(); }

std::string GcSpillRun::BucketFile(const std::string& dir, std::string_view prefix,
                                   std::uint32_t bucket, std::string_view extension) const {
  return fmt::format("{}/{}_{}{}", dir, prefix, GcBucketFunction::FormatBucket(bucket, prefixLength_),
                     extension);
}

std::string GcSpillRun::GetReachablePath(std::uint32_t bucket) const {
  return BucketFile(reachableDir_, "reachable", bucket, ".txt");
}
std::string GcSpillRun::GetTreeReachablePath(std::uint32_t bucket) const {
  return BucketFile(treeReachableDir_, "reachable", bucket, ".txt");
}
std::string GcSpillRun::GetContentPath(std::uint32_t bucket) const {
  return BucketFile(contentDir_, "reachable", bucket, ".txt");
}
std::string GcSpillRun::GetCasPath(std::uint32_t bucket) const {
  return BucketFile(casDir_, "cas", bucket, ".bin");
}
std::string GcSpillRun::GetGarbagePath(std::uint32_t bucket) const {
  return BucketFile(garbageDir_, "garbage", bucket, ".bin");
}

void GcSpillRun::Dispose(int workers, std::stop_token stop) noexcept {
  if (std::exchange(disposed_, true)) return;
  GcFileCleanup::TryDeleteDirectoryBestEffort(rootDir_, workers, stop);
  try {
    GcFileCleanup::TryDeleteDirectoryIfEmptyBestEffort(DurableFiles::ParentOf(rootDir_));
  } catch (...) {
  }
}

void GcSpillRun::DisposeWithin(int workers, std::chrono::milliseconds budget) noexcept {
  std::stop_source spent;
  try {
    WorkerGroup clock("gc clean-up");
    std::mutex mutex;
    std::condition_variable_any never;
    clock.Start([&](std::stop_token removed) {
      std::unique_lock lock(mutex);
      never.wait_for(lock, removed, budget, [] { return false; });
      spent.request_stop();
    });
    Dispose(workers, spent.get_token());
    clock.RequestStop();
    clock.Join();
  } catch (...) {
    // No clock: the folder stays for the next clearing of R/tmp rather than hold up the caller.
    disposed_ = true;
  }
}

}  // namespace kovra
