#include "core/verify/ReferenceBatchCheck.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "core/cas/ChunkIdText.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/verify/ChunkPresenceCheck.h"

namespace kovra {
namespace {

constexpr std::size_t kContentsStatement = 0;
constexpr std::size_t kChunksStatement = 1;

using Kind = RefCheckState::Kind;

}  // namespace

// The rows of one content hash in the chunks statement's ord order.
struct ReferenceBatchCheck::Group {
  std::string Hash;
  std::int64_t Sum = 0;
  std::int64_t NextOrd = 0;
  bool BadOrder = false;
  std::unordered_set<std::string> PassedOn;
};

ReferenceBatchCheck::ReferenceBatchCheck(SqliteConnection& connection)
    : statements_(connection,
                  {{"SELECT content_hash, bytes FROM contents WHERE content_hash IN (", ");"},
                   {"SELECT content_hash, ord, chunk_id, chunk_len FROM content_chunks WHERE "
                    "content_hash IN (",
                    ") ORDER BY content_hash, ord;"}}) {
  batch_.reserve(kBatchSize);
  order_.reserve(kBatchSize);
}

void ReferenceBatchCheck::AddToBatch(const std::string& contentHash, std::int64_t size,
                                     const std::string& relativePath, RefCheckState& state) {
  const auto [it, added] = batch_.try_emplace(contentHash, BatchContentInfo{size, relativePath});
  if (added) {
    order_.push_back(contentHash);
  } else if (it->second.ExpectedBytes != size) {
    state.Record(Kind::InconsistentFileBytes,
                 fmt::format("{} bytes={} vs {} (e.g. {} / {})", contentHash,
                             it->second.ExpectedBytes, size, it->second.SampleRel, relativePath));
  }
}

void ReferenceBatchCheck::ValidateBatch(RefCheckState& state, ChunkPresenceCheck& chunks,
                                        std::stop_token stop) {
  if (order_.empty()) return;
  statements_.Bind(order_);

  std::unordered_map<std::string, std::int64_t> contents;
  contents.reserve(order_.size());
  SqliteStatement& contentRows = statements_.Statement(kContentsStatement);
  contentRows.Reset(false);
  while (contentRows.Step()) {
    ThrowIfCancellationRequested(stop);
    contents.insert_or_assign(contentRows.GetText(0), contentRows.GetInt64(1));
  }
  contentRows.Reset(false);
  for (const auto& hash : order_) {
    const BatchContentInfo& info = batch_.at(hash);
    const auto found = contents.find(hash);
    if (found == contents.end()) {
      state.Record(Kind::MissingContents, fmt::format("{} -> {}", info.SampleRel, hash));
    } else if (found->second != info.ExpectedBytes) {
      state.Record(Kind::ContentBytesMismatch,
                   fmt::format("{} bytes={} contents.bytes={} hash={}", info.SampleRel,
                               info.ExpectedBytes, found->second, hash));
    }
  }

  std::unordered_set<std::string> withRows;
  std::optional<Group> group;
  SqliteStatement& chunkRows = statements_.Statement(kChunksStatement);
  chunkRows.Reset(false);
  while (chunkRows.Step()) {
    ThrowIfCancellationRequested(stop);
    std::string hash = chunkRows.GetText(0);
    const std::int64_t ord = chunkRows.GetInt64(1);
    const std::string chunkId = chunkRows.GetText(2);
    const std::int64_t chunkLen = chunkRows.GetInt64(3);
    if (!group || group->Hash != hash) {
      if (group) FinalizeGroup(*group, state, contents);
      group.emplace();
      group->Hash = hash;
      withRows.insert(std::move(hash));
    }
    if (ord >= 0) {
      if (ord != group->NextOrd && !group->BadOrder) {
        group->BadOrder = true;
        state.AddSample(Kind::BadChunkOrd, fmt::format("{} ord expected={} got={}", group->Hash,
                                                       group->NextOrd, ord));
      }
      group->NextOrd = ord + 1;
    } else if (!group->BadOrder) {
      group->BadOrder = true;
      state.AddSample(Kind::BadChunkOrd, fmt::format("{} ord={} (negative)", group->Hash, ord));
    }
    if (AsciiText::IsBlank(chunkId)) {
      state.Record(Kind::InvalidChunkRow,
                   fmt::format("{} ord={} chunk_id is empty", group->Hash, ord));
      continue;
    }
    if (!ChunkIdText::IsWellFormed(chunkId)) {
      state.Record(Kind::InvalidChunkRow,
                   fmt::format("{} ord={} chunk_id is not 64 hexadecimal digits", group->Hash, ord));
      continue;
    }
    if (chunkLen < 1) {
      state.Record(Kind::InvalidChunkRow,
                   fmt::format("{} ord={} chunk_len={}", group->Hash, ord, chunkLen));
    } else {
      group->Sum += chunkLen;
    }
    if (group->PassedOn.insert(chunkId).second) chunks.Send(chunkId);
  }
  chunkRows.Reset(false);
  if (group) FinalizeGroup(*group, state, contents);

  for (const auto& hash : order_) {
    const BatchContentInfo& info = batch_.at(hash);
    if (info.ExpectedBytes > 0 && !withRows.contains(hash)) {
      state.Record(Kind::MissingChunkRows, fmt::format("{} bytes={} hash={}", info.SampleRel,
                                                       info.ExpectedBytes, hash));
    }
  }
  batch_.clear();
  order_.clear();
}

void ReferenceBatchCheck::FinalizeGroup(
    const Group& group, RefCheckState& state,
    const std::unordered_map<std::string, std::int64_t>& contents) const {
  // Rows of a hash that no file of this batch refers to cannot come back from the IN list.
  const auto info = batch_.find(group.Hash);
  if (info != batch_.end()) {
    if (info->second.ExpectedBytes == 0) {
      state.Record(Kind::InvalidChunkRow, fmt::format("bytes=0 but has chunk rows: {} hash={}",
                                                      info->second.SampleRel, group.Hash));
    } else if (info->second.ExpectedBytes > 0) {
      const auto found = contents.find(group.Hash);
      const std::int64_t expected =
          found != contents.end() ? found->second : info->second.ExpectedBytes;
      if (group.Sum != expected) {
        state.Record(Kind::ChunkLenSumMismatch,
                     fmt::format("{} sum={} expected={} hash={}", info->second.SampleRel,
                                 group.Sum, expected, group.Hash));
      }
    }
  }
  if (group.BadOrder) state.Count(Kind::BadChunkOrd);
}

}  // namespace kovra
