#include "core/cas/manifestdb/ManifestTreePayloadSource.h"

#include <fmt/format.h>

#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

constexpr std::int32_t kCacheItems = 512;
constexpr std::int32_t kCacheBytes = 32 * 1024 * 1024;
constexpr std::size_t kStreamBufferSize = 65536;

}  // namespace

ManifestTreePayloadSource::Cursor::Cursor(std::string treeHash,
                                          TreePayloadLruCache::Payload payload)
    : treeHash_(std::move(treeHash)), payload_(std::move(payload)) {
  inMemory_.emplace(std::span<const std::uint8_t>(*payload_));
}

ManifestTreePayloadSource::Cursor::Cursor(std::string treeHash, std::unique_ptr<IReadStream> stream)
    : treeHash_(std::move(treeHash)), stream_(std::move(stream)) {
  streamed_.emplace(*stream_, kStreamBufferSize);
}

bool ManifestTreePayloadSource::Cursor::Next(TreePayloadCodec::TreeEntry& entry) {
  const bool more = inMemory_ ? inMemory_->MoveNext(entry) : streamed_->MoveNext(entry);
  if (more) return true;
  const bool failed = inMemory_ ? inMemory_->HasFailed() : streamed_->HasFailed();
  if (failed) {
    throw InvalidDataError(fmt::format("Invalid KTREE payload for tree_hash='{}'.", treeHash_));
  }
  if (stream_) {
    // The tree store's stream checks the payload's hash when it reaches its end, and the last
    // entry may end before the bytes do.
    std::vector<std::uint8_t> rest(kStreamBufferSize);
    while (stream_->Read(rest) > 0) {
    }
  }
  return false;
}

ManifestTreePayloadSource::ManifestTreePayloadSource(ManifestDbReader& reader,
                                                     SqliteConnection& connection)
    : reader_(reader),
      query_(connection.Prepare("SELECT payload FROM trees WHERE tree_hash = $h LIMIT 1;")),
      cache_(kCacheItems, kCacheBytes) {}

std::unique_ptr<ManifestTreePayloadSource::Cursor> ManifestTreePayloadSource::Open(
    const std::string& treeHash) {
  if (external_.count(treeHash) == 0) {
    if (auto cached = cache_.TryGet(treeHash)) {
      return std::make_unique<Cursor>(treeHash, std::move(cached));
    }
    query_.Reset();
    query_.Bind(1, treeHash);
    if (!query_.Step() || query_.IsNull(0)) {
      query_.Reset();
      throw InvalidDataError(fmt::format("Tree payload not found for tree_hash='{}'.", treeHash));
    }
    const auto bytes = query_.GetBlob(0);
    if (!bytes.empty()) {
      TreePayloadHashCheck::Require(treeHash, bytes, "manifest.db");
      auto payload = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
      query_.Reset();
      cache_.Add(treeHash, payload);
      return std::make_unique<Cursor>(treeHash, std::move(payload));
    }
    query_.Reset();
    external_.insert(treeHash);
  }
  try {
    return std::make_unique<Cursor>(treeHash,
                                    reader_.GetTreeStoreOrThrow().OpenTreeReadStream(treeHash));
  } catch (const FileNotFoundError& error) {
    // manifest.db records the tree as kept in a tree file: a store without it is damaged.
    throw InvalidDataError(fmt::format("The tree file of tree_hash='{}' is missing: {}", treeHash,
                                       error.what()));
  }
}

}  // namespace kovra
