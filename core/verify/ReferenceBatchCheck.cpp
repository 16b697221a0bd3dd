/*
 * Validate binds the batch's hashes once for both statements, then loads the contents rows into a
 * map and compares them with the files' sizes. Next it streams the chunk rows, one Group per
 * content hash, passing chunk ids on as it goes and closing each group with FinalizeGroup. Hashes
 * that produced no chunk row are looked at last, when all rows have been seen.
 */
#include "core/verify/ReferenceBatchCheck.h"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>
#include <vector>

#include "core/cas/ChunkIdText.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/verify/ChunkPresenceCheck.h"

namespace kovra {
namespace {

// Positions in the statement list the constructor passes to statements_; the two must change
// together.
constexpr std::size_t kContentsStatement = 0;
constexpr std::size_t kChunksStatement = 1;

using Kind = RefCheckState::Kind;

}  // namespace

// The rows of one content hash in the chunks statement's ord order.
struct ReferenceBatchCheck::Group {
  std::string Hash;
  // Sum of the lengths of rows with a well-formed id and a length of at least 1.
  std::int64_t Sum = 0;
  std::int64_t NextOrd = 0;
  // Set at the first break in the order, so a content gives one sample and one count however many
  // breaks follow.
  bool BadOrder = false;
  // Ids already passed on for this content; another content with the same chunk passes it on
  // again.
  std::unordered_set<std::string> PassedOn;
};

ReferenceBatchCheck::ReferenceBatchCheck(SqliteConnection& connection)
    : statements_(connection,
                  {{"SELECT content_hash, bytes FROM contents WHERE content_hash IN (", ");"},
                   {"SELECT content_hash, ord, chunk_id, chunk_len FROM content_chunks WHERE "
                    "content_hash IN (",
                    ") ORDER BY content_hash, ord;"}}) {}

void ReferenceBatchCheck::Validate(const ReferenceBatch& batch, RefCheckState& state,
                                   ChunkPresenceCheck& chunks, std::stop_token stop) {
  if (batch.Size() == 0) return;
  statements_.Bind(batch.Hashes());

  std::unordered_map<std::string, std::int64_t> contents;
  contents.reserve(batch.Size());
  SqliteStatement& contentRows = statements_.Statement(kContentsStatement);
  contentRows.Reset(false);
  while (contentRows.Step()) {
    ThrowIfCancellationRequested(stop);
    contents.insert_or_assign(contentRows.GetText(0), contentRows.GetInt64(1));
  }
  contentRows.Reset(false);
  // Walks the batch rather than the map, so that missing rows are noticed and samples come in
  // first-seen order. Find cannot return null here, since Hashes lists the map's own keys.
  for (const auto& hash : batch.Hashes()) {
    const ReferenceBatch::ContentInfo& info = *batch.Find(hash);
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
  std::vector<std::string> handOff;
  SqliteStatement& chunkRows = statements_.Statement(kChunksStatement);
  chunkRows.Reset(false);
  while (chunkRows.Step()) {
    ThrowIfCancellationRequested(stop);
    std::string hash = chunkRows.GetText(0);
    const std::int64_t ord = chunkRows.GetInt64(1);
    std::string chunkId = chunkRows.GetText(2);
    const std::int64_t chunkLen = chunkRows.GetInt64(3);
    // The query sorts by content_hash, so a different hash means the previous content has no more
    // rows.
    if (!group || group->Hash != hash) {
      if (group) FinalizeGroup(batch, *group, state, contents);
      group.emplace();
      group->Hash = hash;
      withRows.insert(std::move(hash));
    }
    // Ords must run 0, 1, 2 and so on. For 0, 1, 3 the sample says expected=2 got=3; a repeated 0
    // gives expected=1 got=0.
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
    // Rows with an unusable id still took part in the order check above, but their length is left
    // out of the sum, so the same content may also show a sum mismatch.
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
    // A bad length does not keep the id back: the chunk's presence is still checked.
    if (chunkLen < 1) {
      state.Record(Kind::InvalidChunkRow,
                   fmt::format("{} ord={} chunk_len={}", group->Hash, ord, chunkLen));
    } else {
      group->Sum += chunkLen;
    }
    if (group->PassedOn.insert(chunkId).second) {
      handOff.push_back(std::move(chunkId));
      if (handOff.size() >= ChunkPresenceCheck::kIdsPerHandOff) chunks.Send(handOff);
    }
  }
  chunkRows.Reset(false);
  // No further row follows the last content to close its group, so it is closed here.
  if (group) FinalizeGroup(batch, *group, state, contents);
  // Passes on the ids left over from the last full hand-off.
  chunks.Send(handOff);

  for (const auto& hash : batch.Hashes()) {
    const ReferenceBatch::ContentInfo& info = *batch.Find(hash);
    // Goes by the file's size, so an empty file needs no chunk rows. A content whose rows were all
    // invalid still counts as having rows.
    if (info.ExpectedBytes > 0 && !withRows.contains(hash)) {
      state.Record(Kind::MissingChunkRows, fmt::format("{} bytes={} hash={}", info.SampleRel,
                                                       info.ExpectedBytes, hash));
    }
  }
}

void ReferenceBatchCheck::FinalizeGroup(
    const ReferenceBatch& batch, const Group& group, RefCheckState& state,
    const std::unordered_map<std::string, std::int64_t>& contents) {
  // Rows of a hash that no file of this batch refers to cannot come back from the IN list.
  if (const ReferenceBatch::ContentInfo* info = batch.Find(group.Hash)) {
    if (info->ExpectedBytes == 0) {
      state.Record(Kind::InvalidChunkRow, fmt::format("bytes=0 but has chunk rows: {} hash={}",
                                                      info->SampleRel, group.Hash));
    } else if (info->ExpectedBytes > 0) {
      const auto found = contents.find(group.Hash);
      // The contents row's size is preferred. If a file says 100 but contents and the chunk sum
      // both say 90, only the bytes mismatch found earlier is reported, not a sum mismatch too.
      const std::int64_t expected = found != contents.end() ? found->second : info->ExpectedBytes;
      if (group.Sum != expected) {
        state.Record(Kind::ChunkLenSumMismatch,
                     fmt::format("{} sum={} expected={} hash={}", info->SampleRel, group.Sum,
                                 expected, group.Hash));
      }
    }
  }
  // The sample was added when the break was met; counting here makes it one per content.
  if (group.BadOrder) state.Count(Kind::BadChunkOrd);
}

}  // namespace kovra
