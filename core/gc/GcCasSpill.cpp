#include "core/gc/GcCasSpill.h"

#include <string>
#include <string_view>

#include "core/common/Cancellation.h"
#include "core/common/Utf8Text.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/BinaryBucketReader.h"
#include "core/gc/BucketBinaryWriter.h"
#include "core/gc/CasShardWriter.h"
#include "core/gc/GcBucketFunction.h"
#include "core/gc/GcOptions.h"
#include "core/gc/GcProgressHub.h"
#include "core/gc/GcReachableIdSet.h"
#include "core/gc/GcSpillFileReader.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/IGcManifestSource.h"

namespace kovra {

GcCasSpill::Totals GcCasSpill::SpillCasEntries(const GcOptions& options, GcSpillRun& run,
                                               GcProgressHub* hub, IGcCasStore& store,
                                               std::stop_token stop) {
  Totals totals;
  CasShardWriter writer(run.CasDir(), "cas", run.BucketPrefixLength());
  auto entries = store.EnumerateAll(options.WorkspaceRoot, stop);
  while (entries.Next()) {
    ThrowIfCancellationRequested(stop);
    const GcCasEntry& entry = entries.Current();
    ++totals.Objects;
    totals.Bytes += entry.SizeBytes;
    const std::uint32_t bucket =
        GcBucketFunction::GetBucketIndex(entry.ObjectId, run.BucketPrefixLength());
    run.CasBuckets.Add(bucket);
    writer.WriteRecord(bucket, entry.ObjectId, entry.SizeBytes, entry.FilePath);
    if ((totals.Objects % 1024) == 0 && hub != nullptr) {
      hub->Set(GcProgressHub::CasObjectsScanned, totals.Objects);
      hub->Set(GcProgressHub::CasBytesScanned, totals.Bytes);
    }
  }
  writer.FlushToBucketFiles(stop);
  if (hub != nullptr) {
    hub->Set(GcProgressHub::CasObjectsScanned, totals.Objects);
    hub->Set(GcProgressHub::CasBytesScanned, totals.Bytes);
    hub->Signal();
  }
  return totals;
}

GcCasSpill::Totals GcCasSpill::ComputeGarbage(GcSpillRun& run, bool writeGarbage,
                                              std::stop_token stop) {
  Totals garbage;
  BucketBinaryWriter garbageFiles(run.GarbageDir(), "garbage", run.BucketPrefixLength(),
                                  kMaxOpenGarbageFiles);
  std::string decoded;
  for (const std::uint32_t bucket : run.CasBuckets.Items()) {
    ThrowIfCancellationRequested(stop);
    GcReachableIdSet reachable;
    const std::string reachablePath = run.GetReachablePath(bucket);
    if (DurableFiles::Exists(reachablePath)) reachable.LoadFromFile(reachablePath, stop);
    const std::string casPath = run.GetCasPath(bucket);
    if (!DurableFiles::Exists(casPath)) continue;
    GcSpillFileReader file(casPath, 64 * 1024);
    BinaryBucketReader reader(file);
    BinaryBucketReader::Header header;
    while (reader.TryReadRecordHeader(header)) {
      ThrowIfCancellationRequested(stop);
      std::string_view id(reinterpret_cast<const char*>(header.Id.data()), header.Id.size());
      bool ascii = true;
      for (const char c : id) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (!ascii) {
        decoded = Utf8Text::ReplaceInvalid(id);
        id = decoded;
      }
      if (!reachable.Empty() && reachable.Contains(id)) {
        reader.SkipPathBytes(header.PathLength);
        continue;
      }
      ++garbage.Objects;
      garbage.Bytes += header.SizeBytes;
      if (!writeGarbage) {
        reader.SkipPathBytes(header.PathLength);
        continue;
      }
      run.GarbageBuckets.Add(bucket);
      GcSpillFileWriter& out = garbageFiles.GetStream(bucket);
      out.WriteInt32(static_cast<std::int32_t>(header.Id.size()));
      out.Write(header.Id);
      out.WriteInt64(header.SizeBytes);
      out.WriteInt32(header.PathLength);
      if (header.PathLength > 0) out.Write(reader.ReadPathBytes(header.PathLength));
    }
  }
  garbageFiles.Close();
  return garbage;
}

}  // namespace kovra
