#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cas/manifestdb/InClause512.h"
#include "core/verify/RefCheckState.h"

namespace kovra {

class ChunkPresenceCheck;
class SqliteConnection;

// The reference checks of a verification: file entries of the tree walk are collected by content
// hash, up to 512 distinct hashes, and each batch is checked against contents and content_chunks
// with two prepared statements of 512 parameters. Findings go to a RefCheckState; every well-formed
// chunk id met is handed to the chunk presence check once per content per batch. Ids that are not
// 64 hexadecimal digits are invalid rows and never reach the chunk store.
//
// Runs on the verification's main thread, on its connection, which must outlive the object.
// SQLite failures throw SqliteError; a cancellation or a stopped presence check throws
// OperationCanceledError. Either ends the batch midway.
class ReferenceBatchCheck {
 public:
  static constexpr std::size_t kBatchSize = InClause512::kParameterCount;

  explicit ReferenceBatchCheck(SqliteConnection& connection);

  // Adds a file's reference. A hash already in the batch with another size counts as
  // "inconsistent_file_bytes"; the batch keeps the first entry's size and path.
  void AddToBatch(const std::string& contentHash, std::int64_t size,
                  const std::string& relativePath, RefCheckState& state);
  std::size_t Size() const noexcept { return order_.size(); }
  // Checks the current batch and empties it. An empty batch does nothing.
  void ValidateBatch(RefCheckState& state, ChunkPresenceCheck& chunks, std::stop_token stop);

 private:
  struct BatchContentInfo {
    std::int64_t ExpectedBytes = 0;
    std::string SampleRel;
  };
  struct Group;

  void FinalizeGroup(const Group& group, RefCheckState& state,
                     const std::unordered_map<std::string, std::int64_t>& contents) const;

  InClause512 statements_;
  std::unordered_map<std::string, BatchContentInfo> batch_;
  std::vector<std::string> order_;
};

}  // namespace kovra
