/*
 * Answers which of a batch of chunk ids appear in content_chunks, through one read-only connection
 * and one IN-list batch that lives as long as the object and is bound anew for each call.
 */
#include "core/cas/manifestdb/ManifestDbChunkReferences.h"

#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

SqliteConnection OpenChunkReferenceReader(const std::string& manifestPath) {
  SqliteConnection connection(manifestPath, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(5000);
  connection.Execute("PRAGMA query_only=ON;");
  return connection;
}

}  // namespace

// The batch is built on connection_, so the class must keep declaring connection_ before batch_.
ManifestDbChunkReferences::ManifestDbChunkReferences(const std::string& manifestPath)
    : connection_(OpenChunkReferenceReader(manifestPath)),
      batch_(connection_,
             {{"SELECT DISTINCT chunk_id FROM content_chunks WHERE chunk_id IN (", ");"}}) {}

std::unordered_set<std::string> ManifestDbChunkReferences::FindReferenced(
    const std::vector<std::string>& chunkIds) {
  std::unordered_set<std::string> referenced;
  // An empty list returns before anything is bound or read.
  if (chunkIds.empty()) return referenced;
  batch_.Bind(chunkIds);
  SqliteStatement& rows = batch_.Statement(0);
  rows.Reset(false);
  while (rows.Step()) referenced.insert(rows.GetText(0));
  rows.Reset(false);
  return referenced;
}

}  // namespace kovra
