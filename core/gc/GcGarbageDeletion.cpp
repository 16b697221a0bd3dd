#include "core/gc/GcGarbageDeletion.h"

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/BinaryBucketReader.h"
#include "core/gc/GcProgressHub.h"
#include "core/gc/GcSpillFileReader.h"
#include "core/gc/GcSpillFileWriter.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/IGcManifestSource.h"

namespace kovra {

namespace {

std::string AsText(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Calls `visit` with each garbage record of the run, bucket by bucket, in the order the garbage
// computation found them.
void ForEachGarbageRecord(const GcSpillRun& run, std::stop_token stop,
                          const std::function<void(GcCasEntry&&)>& visit) {
  for (const std::uint32_t bucket : run.GarbageBuckets.Items()) {
    ThrowIfCancellationRequested(stop);
    const std::string path = run.GetGarbagePath(bucket);
    if (!DurableFiles::Exists(path)) continue;
    GcSpillFileReader file(path, 64 * 1024);
    BinaryBucketReader reader(file);
    BinaryBucketReader::Header header;
    while (reader.TryReadRecordHeader(header)) {
      ThrowIfCancellationRequested(stop);
      GcCasEntry entry;
      entry.ObjectId = AsText(header.Id);
      entry.SizeBytes = header.SizeBytes;
      entry.FilePath = AsText(reader.ReadPathBytes(header.PathLength));
      visit(std::move(entry));
    }
  }
}

}  // namespace

std::int64_t GcGarbageDeletion::WriteDeletedIds(const GcSpillRun& run, std::stop_token stop) {
  GcSpillFileWriter ids(run.DeletedIdsPath(), GcSpillFileWriter::Mode::Truncate, 64 * 1024);
  std::int64_t count = 0;
  ForEachGarbageRecord(run, stop, [&](GcCasEntry&& entry) {
    ids.Write(entry.ObjectId);
    ids.Write(std::string_view("\n"));
    ++count;
  });
  ids.Close();
  return count;
}

GcGarbageDeletion::Totals GcGarbageDeletion::Delete(const std::string& workspaceRoot,
                                                    const GcSpillRun& run, IGcCasStore& store,
                                                    int workers, GcProgressHub* hub,
                                                    std::stop_token stop) {
  BoundedChannel<GcCasEntry> queue(kQueueCapacity);
  std::atomic<std::int64_t> deletedObjects{0};
  std::atomic<std::int64_t> deletedBytes{0};
  {
    // One group for the whole phase: the run's cancellation, a failing thread and a thread that
    // cannot be started all stop it, so the producer never waits on a full queue that nobody
    // drains and no deleter waits on a queue nobody fills.
    WorkerGroup threads("gc", stop);
    try {
      threads.Start([&](std::stop_token token) {
        ForEachGarbageRecord(run, token, [&](GcCasEntry&& entry) {
          if (!queue.Send(std::move(entry), token)) throw OperationCanceledError();
        });
        queue.Complete();
      });
      // Borrowed: the group holds each deleter's token for as long as the deleter runs.
      threads.StartMany(workers, [&](const std::stop_token& token) {
        while (auto entry = queue.Receive(token)) {
          if (!store.Delete(workspaceRoot, *entry, token)) continue;
          deletedObjects.fetch_add(1);
          deletedBytes.fetch_add(entry->SizeBytes);
          if (hub != nullptr) {
            hub->Add(GcProgressHub::DeletedObjects, 1);
            hub->Add(GcProgressHub::DeletedBytes, entry->SizeBytes);
          }
        }
      });
    } catch (...) {
      threads.Fail(std::current_exception());
    }
    try {
      threads.Join();
    } catch (...) {
      // What a canceled deleter reports is only the echo of the cancellation.
      if (stop.stop_requested()) throw OperationCanceledError();
      throw;
    }
  }

  if (stop.stop_requested()) throw OperationCanceledError();
  return {deletedObjects.load(), deletedBytes.load()};
}

}  // namespace kovra
