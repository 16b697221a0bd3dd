#include "core/cas/manifestdb/ManifestTreePayloadSource.h"

#include <fmt/format.h>

#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {
namespace {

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

ManifestTreePayloadSource::Cursor::Cursor(std::string treeHash, SqliteStatement lookup,
                                          ManifestTreePayloadSource& lender)
    : treeHash_(std::move(treeHash)), lookup_(std::move(lookup)), lender_(&lender) {
  // SQLite keeps the blob where it is until the statement steps or resets, which only this
  // cursor's destructor does.
  inMemory_.emplace(lookup_->GetBlob(0));
}

ManifestTreePayloadSource::Cursor::~Cursor() {
  if (lookup_) lender_->GiveBack(std::move(*lookup_));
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
    : reader_(reader), connection_(connection) {
  GiveBack(TakeLookup());
}

std::unique_ptr<ManifestTreePayloadSource::Cursor> ManifestTreePayloadSource::Open(
    const std::string& treeHash) {
  if (external_.count(treeHash) == 0) {
    // A lookup that fails is dropped rather than given back: the walk ends with the failure.
    SqliteStatement lookup = TakeLookup();
    lookup.Bind(1, treeHash);
    if (!lookup.Step() || lookup.IsNull(0)) {
      throw InvalidDataError(fmt::format("Tree payload not found for tree_hash='{}'.", treeHash));
    }
    const auto bytes = lookup.GetBlob(0);
    if (!bytes.empty()) {
      TreePayloadHashCheck::Require(treeHash, bytes, "manifest.db");
      return std::make_unique<Cursor>(treeHash, std::move(lookup), *this);
    }
    GiveBack(std::move(lookup));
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

SqliteStatement ManifestTreePayloadSource::TakeLookup() {
  if (idle_.empty()) {
    // Room for every lookup there is, so that giving one back never allocates.
    idle_.reserve(++prepared_);
    return connection_.Prepare("SELECT payload FROM trees WHERE tree_hash = $h LIMIT 1;");
  }
  SqliteStatement lookup = std::move(idle_.back());
  idle_.pop_back();
  return lookup;
}

void ManifestTreePayloadSource::GiveBack(SqliteStatement lookup) noexcept {
  lookup.Reset();
  idle_.push_back(std::move(lookup));
}

}  // namespace kovra
