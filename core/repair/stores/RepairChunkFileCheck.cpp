#include "core/repair/stores/RepairChunkFileCheck.h"

#include <cstdint>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"

namespace kovra {
namespace {

// Hashes the chunk's raw bytes as the store hands them over and counts them.
class CountingHasher : public IIncrementalHasher {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    length_ += static_cast<std::int64_t>(bytes.size());
    inner_.Append(bytes);
  }
  std::string FinalizeHexAndReset() override { return inner_.FinalizeHexAndReset(); }
  void Dispose() override { inner_.Dispose(); }
  std::int64_t Length() const noexcept { return length_; }

 private:
  Blake3HashCalculator::Blake3IncrementalHasher inner_;
  std::int64_t length_ = 0;
};

// A chunk that could not be loaded is the store's to rebuild only when the folders holding it are
// kovra's own: a link or a non-folder on the way is damage of the store itself, thrown as
// InvalidDataError naming that path instead of being counted as a damaged chunk.
void ThrowIfChunkFolderDamaged(const ZstdCasChunkStore& store, std::string_view id) {
  try {
    ConfinedStore::OpenFolder(store.Root(), DurableFiles::ParentOf(store.GetChunkPath(id)), false);
  } catch (const FileNotFoundError&) {
  } catch (const DirectoryNotFoundError&) {
  }
}

// A chunk file that cannot even be opened for another reason than its absence or its kind (no
// permission, no descriptor left, no memory) says nothing about its bytes: the failure is the
// run's, thrown as it came, never a damaged chunk that a repair would write over.
void ThrowIfChunkFileUnopenable(const ZstdCasChunkStore& store, std::string_view id) {
  try {
    ConfinedStore(store.Root()).OpenForRead(store.GetChunkPath(id));
  } catch (const FileNotFoundError&) {
  } catch (const DirectoryNotFoundError&) {
  } catch (const InvalidDataError&) {
    // A link or a special file where the chunk file should be: that chunk is damaged.
  }
}

}  // namespace

RepairChunkFileCheck::Outcome RepairChunkFileCheck::Check(const ZstdCasChunkStore& store,
                                                          const RepairSourceChunk& chunk,
                                                          std::stop_token stop) {
  const std::string& id = chunk.SourceChunkHash;
  CountingHasher hasher;
  try {
    store.AppendChunkToHasher(id, hasher, stop);
  } catch (const FileNotFoundError&) {
    return {State::Missing, id, "normal CAS chunk missing"};
  } catch (const DirectoryNotFoundError&) {
    return {State::Missing, id, "normal CAS chunk missing"};
  } catch (const OperationCanceledError&) {
    if (stop.stop_requested()) throw;
    return {State::Corrupted, id, "normal CAS chunk unreadable: The operation was canceled."};
  } catch (const std::exception& error) {
    ThrowIfChunkFolderDamaged(store, id);
    ThrowIfChunkFileUnopenable(store, id);
    return {State::Corrupted, id, std::string("normal CAS chunk unreadable: ") + error.what()};
  }
  if (hasher.Length() != chunk.SourceChunkLength) {
    return {State::Corrupted,
            id + " (length " + std::to_string(hasher.Length()) +
                " != " + std::to_string(chunk.SourceChunkLength) + ")",
            "normal CAS chunk length mismatch: actual=" + std::to_string(hasher.Length()) +
                ", expected=" + std::to_string(chunk.SourceChunkLength)};
  }
  const std::string computed = hasher.FinalizeHexAndReset();
  if (!AsciiText::EqualsIgnoreCase(computed, id)) {
    return {State::Corrupted, id + " (actual " + computed + ")",
            "normal CAS chunk hash mismatch: actual=" + computed};
  }
  return {};
}

}  // namespace kovra
