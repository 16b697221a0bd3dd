#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/repair/codec/RepairSourceChunk.h"

namespace kovra {

class ZstdCasChunkStore;

// What loading one source chunk from the normal chunk store shows: the file is intact, missing,
// or corrupted (unreadable, another raw length, or another hash). The clean check and the
// normal-store inspection classify alike and differ only in how they word it. Stateless.
class RepairChunkFileCheck {
 public:
  enum class State { Ok, Missing, Corrupted };

  struct Outcome {
    State Kind = State::Ok;
    // For Corrupted: the clean check's sample (the id, or the id with " (length a != b)" or
    // " (actual <hash>)") and the inspector's reason.
    std::string Sample;
    std::optional<std::string> Reason;
  };

  // Loads and decompresses the chunk file (bounded, as the store reads it) and compares its raw
  // length and BLAKE3 hash (ignoring case) with the source's. Only the load is classified:
  // OperationCanceledError while `stop` is requested propagates, and so does a failure of the
  // hashing itself. A link or a non-folder where a folder of the store should be is not a
  // damaged chunk but damage of the store: InvalidDataError naming that path. Neither is a chunk
  // file that cannot be opened for any reason but its absence or its kind (no permission, no
  // descriptor left): that failure propagates as the open threw it.
  static Outcome Check(const ZstdCasChunkStore& store, const RepairSourceChunk& chunk,
                       std::stop_token stop);
};

}  // namespace kovra
