/*
 * Reduces the contents rows of one snapshot seq to a digest, or to a row count and byte sum, each
 * with its own query on the caller's connection. For the digest, rows are streamed in order into
 * the caller's hasher and never collected in memory. Success and failure both end by finalising
 * the hasher, which is what resets it.
 */
#include "core/cas/manifestdb/ManifestDbTripwire.h"

#include <array>

#include "core/common/Cancellation.h"
#include "core/common/IIncrementalHasher.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {

ManifestDbTripwire::Digest ManifestDbTripwire::ComputeNewFileContentHash(
    SqliteConnection& connection, IIncrementalHasher& hasher, std::int64_t seq,
    std::stop_token stop) {
  // SQLite's default text order compares bytes, so digits sort before A-F; verification depends
  // on this exact order, which is why no collation is named.
  SqliteStatement rows = connection.Prepare(
      "SELECT content_hash, bytes FROM contents WHERE first_seen_seq=$seq ORDER BY content_hash;");
  rows.Bind(rows.ParameterIndex("$seq"), seq);
  try {
    FeedRows(rows, hasher, stop);
  } catch (...) {
    try {
      // Called only for its reset; the hex result is dropped.
      hasher.FinalizeHexAndReset();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  return Digest{kAlgorithmName, hasher.FinalizeHexAndReset()};
}

void ManifestDbTripwire::FeedRows(SqliteStatement& rows, IIncrementalHasher& hasher,
                                  const std::stop_token& stop) {
  while (rows.Step()) {
    // With no rows this is never reached, so the digest is that of empty input.
    ThrowIfCancellationRequested(stop);
    const std::string hash = rows.GetText(0);
    hasher.Append(std::span(reinterpret_cast<const std::uint8_t*>(hash.data()), hash.size()));
    const auto bytes = static_cast<std::uint64_t>(rows.GetInt64(1));
    std::array<std::uint8_t, 8> little{};
    // Shifting fixes the byte order whatever the host's: 258 becomes 02 01 and six zero bytes.
    for (std::size_t i = 0; i < little.size(); ++i) {
      little[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
    }
    hasher.Append(little);
  }
}

ManifestDbTripwire::Stats ManifestDbTripwire::ComputeNewFileContentStats(
    SqliteConnection& connection, std::int64_t seq, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // SUM over no rows is NULL, so COALESCE turns it into 0.
  SqliteStatement totals = connection.Prepare(
      "SELECT COUNT(*), COALESCE(SUM(bytes),0) FROM contents WHERE first_seen_seq=$seq;");
  totals.Bind(totals.ParameterIndex("$seq"), seq);
  if (!totals.Step()) return Stats{};
  return Stats{totals.GetInt64(0), totals.GetInt64(1)};
}

}  // namespace kovra
