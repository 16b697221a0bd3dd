#include "core/difftext/ChunkReadAhead.h"

#include <exception>
#include <utility>

#include "core/cas/ChunkIdText.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {

ChunkReadAhead::ChunkReadAhead(std::string casStoreRoot, std::string manifestDbPath,
                               std::string contentHash, std::stop_token stop)
    : casStoreRoot_(std::move(casStoreRoot)),
      manifestDbPath_(std::move(manifestDbPath)),
      contentHash_(std::move(contentHash)),
      loader_("diff-text chunk loading", std::move(stop)) {
  for (std::size_t i = 0; i < kAhead + 1; ++i) spare_.Send(ByteBuffer{});
  loader_.Start([this](std::stop_token token) { Load(std::move(token)); });
}

std::optional<std::span<const std::uint8_t>> ChunkReadAhead::Next() {
  ThrowIfCancellationRequested(loader_.Token());
  if (current_) {
    spare_.Send(std::move(current_->Buffer), loader_.Token());
    current_.reset();
  }
  std::optional<Loaded> next = loaded_.Receive(loader_.Token());
  if (!next) {
    loader_.Join();
    return std::nullopt;
  }
  current_ = std::move(next);
  return std::span<const std::uint8_t>(current_->Buffer.data(), current_->Size);
}

// Every failure, a cancellation included, travels to Next through the channel: the caller sees
// the loader's own error, never a stop it caused.
void ChunkReadAhead::Load(std::stop_token stop) {
  try {
    ZstdCasChunkStore store(casStoreRoot_, 4);
    ManifestDbReader reader(manifestDbPath_);
    auto chunks = reader.EnumerateContentChunks(contentHash_, stop);
    while (chunks.Next()) {
      const std::string& chunkId = chunks.Current().ChunkId;
      // Ids read from manifest.db name files only in the one form a chunk id has.
      if (!ChunkIdText::IsWellFormed(chunkId)) {
        throw InvalidDataError("A chunk id of content " + contentHash_ +
                               " in manifest.db is not 64 hexadecimal digits.");
      }
      std::optional<ByteBuffer> buffer = spare_.Receive(stop);
      if (!buffer) break;
      const std::size_t size = store.LoadChunkInto(chunkId, *buffer, stop).size();
      if (!loaded_.Send(Loaded{std::move(*buffer), size}, stop)) break;
    }
    loaded_.Complete();
  } catch (...) {
    loaded_.Complete(std::current_exception());
  }
}

}  // namespace kovra
