#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "core/cas/manifestdb/InClause512.h"
#include "core/verify/RefCheckState.h"
#include "core/verify/ReferenceBatch.h"

namespace kovra {

class ChunkPresenceCheck;
class SqliteConnection;

// Checks one batch of file references (ReferenceBatch) against contents and content_chunks with
// two prepared statements of 512 parameters on one connection. Findings go to a RefCheckState;
// every well-formed chunk id met is handed to the chunk presence check once per content, in
// hand-offs of ChunkPresenceCheck::kIdsPerHandOff ids. Ids that are not 64 hexadecimal digits are
// invalid rows and never reach the chunk store.
//
// Used by one thread at a time, together with its connection, which must outlive it. SQLite
// failures throw SqliteError; a cancellation or a stopped presence check throws
// OperationCanceledError. Either ends the batch midway.
class ReferenceBatchCheck {
 public:
  static_assert(ReferenceBatch::kBatchSize == InClause512::kParameterCount);

  explicit ReferenceBatchCheck(SqliteConnection& connection);

  // Checks `batch`; an empty batch does nothing.
  void Validate(const ReferenceBatch& batch, RefCheckState& state, ChunkPresenceCheck& chunks,
                std::stop_token stop);

 private:
  struct Group;

  static void FinalizeGroup(const ReferenceBatch& batch, const Group& group, RefCheckState& state,
                            const std::unordered_map<std::string, std::int64_t>& contents);

  InClause512 statements_;
};

}  // namespace kovra
