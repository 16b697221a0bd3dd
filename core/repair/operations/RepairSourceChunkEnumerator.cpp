#include "core/repair/operations/RepairSourceChunkEnumerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/repair/operations/RepairProgressReport.h"

namespace kovra {

RepairSourceChunkEnumerator::FileHint RepairSourceChunkEnumerator::BuildFileHint(
    std::optional<std::string_view> path) {
  FileHint hint;
  hint.PrimaryPathHint = std::string(path.value_or(std::string_view()));
  std::replace(hint.PrimaryPathHint.begin(), hint.PrimaryPathHint.end(), '\\', '/');
  const std::string_view text = hint.PrimaryPathHint;

  const std::size_t firstSlash = text.find('/');
  if (firstSlash != std::string_view::npos && firstSlash >= 1) {
    hint.PathCategoryHint = std::string(text.substr(0, firstSlash));
  }

  // The extension starts at the last dot of the last segment; a name ending in a dot has none.
  const std::size_t lastSlash = text.rfind('/');
  const std::string_view name =
      lastSlash == std::string_view::npos ? text : text.substr(lastSlash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const std::string_view extension = AsciiText::Trim(name.substr(dot));
    if (!extension.empty()) hint.ExtensionHint = AsciiText::ToLower(extension);
  }
  return hint;
}

RepairSourceChunkSet RepairSourceChunkEnumerator::Enumerate(ManifestDbReader& reader,
                                                            const RepairSnapshotRef& snapshot,
                                                            IProgressSink<RepairProgress>* progress,
                                                            std::stop_token stop) {
  ReportIfNeeded(progress, 0, 0, "enumerating source files");
  // Contents in the order the walk first meets them, each with the hint of that first file.
  std::vector<std::string> contents;
  std::vector<FileHint> hints;
  std::unordered_set<std::string> seen;
  std::int64_t files = 0;
  for (const ManifestFileRow& file :
       reader.EnumerateFilesFromTree(snapshot.Seq, ManifestDbSelection{}, stop, true)) {
    ThrowIfCancellationRequested(stop);
    ++files;
    if (!AsciiText::IsBlank(file.ContentHash) && file.Bytes != 0 &&
        seen.insert(file.ContentHash).second) {
      contents.push_back(file.ContentHash);
      hints.push_back(BuildFileHint(file.RelativePath));
    }
    if (files % 256 == 0) ReportIfNeeded(progress, files, 0, "enumerating source files");
  }
  const auto contentCount = static_cast<std::int64_t>(contents.size());
  ReportIfNeeded(progress, contentCount, contentCount, "source contents enumerated");

  std::vector<RepairSourceChunk> chunks;
  std::unordered_map<std::string, std::size_t> chunkIndex;
  // Contents before `done` are finished; a content without rows is passed over silently.
  std::int64_t done = 0;
  const auto finishContentsBefore = [&](std::int64_t next) {
    while (done < next) {
      ReportIfNeeded(progress, ++done, contentCount, "enumerating source content chunks");
    }
  };
  for (const auto& [content, row] : reader.EnumerateContentChunksOf(std::move(contents), stop)) {
    ThrowIfCancellationRequested(stop);
    finishContentsBefore(static_cast<std::int64_t>(content));
    if (AsciiText::IsBlank(row.ChunkId)) continue;
    const auto [it, added] = chunkIndex.emplace(row.ChunkId, chunks.size());
    if (added) {
      const FileHint& hint = hints[content];
      chunks.push_back({row.ChunkId, row.ChunkLen, hint.PrimaryPathHint, hint.PathCategoryHint,
                        hint.ExtensionHint, 0});
    } else if (chunks[it->second].SourceChunkLength != row.ChunkLen) {
      throw InvalidDataError(
          fmt::format("Manifest DB contains inconsistent chunk length for '{}': {} vs {}.",
                      row.ChunkId, chunks[it->second].SourceChunkLength, row.ChunkLen));
    }
  }
  finishContentsBefore(contentCount);

  const auto chunkCount = static_cast<std::int64_t>(chunks.size());
  ReportIfNeeded(progress, chunkCount, chunkCount, "sorting unique source chunks");
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.SourceChunkHash < b.SourceChunkHash; });
  RepairSourceChunkSet source;
  source.Snapshot = snapshot;
  for (const RepairSourceChunk& chunk : chunks) source.SourceTotalBytes += chunk.SourceChunkLength;
  source.Chunks = std::move(chunks);
  RepairProgressReport::Send(progress, RepairProgressStage::EnumeratingSourceChunks,
                             "source chunks enumerated", chunkCount, chunkCount,
                             source.SourceTotalBytes, source.SourceTotalBytes);
  return source;
}

void RepairSourceChunkEnumerator::ReportIfNeeded(IProgressSink<RepairProgress>* progress,
                                                 std::int64_t current, std::int64_t total,
                                                 std::string_view message) {
  if (progress == nullptr) return;
  if (current % 256 != 0 && !(total > 0 && current == total)) return;
  RepairProgressReport::Send(progress, RepairProgressStage::EnumeratingSourceChunks, message,
                             current, total);
}

}  // namespace kovra
