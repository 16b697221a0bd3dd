#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace kovra {

class IIncrementalHasher;
class SqliteConnection;
class SqliteStatement;

// The tripwire of a snapshot: a digest and two totals of the contents rows first seen at its seq.
// The snapshot writer stores them when it finalises a snapshot; verification recomputes them from
// the same rows, so a contents row lost, added or altered after the save is noticed. Stateless;
// each call uses only the connection and hasher it is given, on the caller's thread.
class ManifestDbTripwire {
 public:
  static constexpr const char* kAlgorithmName = "blake3";

  struct Digest {
    std::string AlgorithmName;
    std::string Hash;
  };

  struct Stats {
    std::int64_t Count = 0;
    std::int64_t Bytes = 0;
  };

  // Feeds `hasher` one 72-byte record per contents row of `seq`, in content_hash order: the hash
  // text, then `bytes` as a signed 64-bit little-endian integer; no separators or counts. The
  // digest is the hasher's hex result, and the hasher is left reset. The algorithm name is always
  // "blake3". Throws SqliteError, and OperationCanceledError when `stop` is requested between
  // rows; on either the hasher is reset too, so it never carries half an input into its next use.
  static Digest ComputeNewFileContentHash(SqliteConnection& connection, IIncrementalHasher& hasher,
                                          std::int64_t seq, std::stop_token stop = {});

  // The number of contents rows first seen at `seq` and the sum of their bytes. Throws
  // SqliteError, and OperationCanceledError when `stop` is requested before the query.
  static Stats ComputeNewFileContentStats(SqliteConnection& connection, std::int64_t seq,
                                          std::stop_token stop = {});

 private:
  static void FeedRows(SqliteStatement& rows, IIncrementalHasher& hasher,
                       const std::stop_token& stop);
};

}  // namespace kovra
