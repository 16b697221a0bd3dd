#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/ChunkRef.h"

namespace kovra {

// The chunk list as filemeta.db stores it, in `chunks_json` and (as the same UTF-8 bytes) in
// `chunks_blob`: [{"ChunkId":"...","Offset":0,"Length":123},...] without white space, "[]" when
// empty. Garbage collection finds chunk ids in this text under the key "ChunkId" exactly, so the
// writer never changes that spelling. Pure functions, safe from any thread.
class ChunkListJson {
 public:
  static std::string Serialize(const std::vector<ChunkRef>& chunks);

  // Reads a stored list tolerantly, because rows may come from other writers:
  //  - blank text, or a first value that is not an array, gives an empty list;
  //  - array elements that are not objects are skipped; reading ends at the array's closing
  //    bracket and what follows is not looked at;
  //  - members are matched ignoring ASCII case: the id as "chunkid", "chunk_id", "id" or "chunk"
  //    (a string), the offset as "offset" (an integer that fits 64 bits), the length as "length"
  //    or "size" (an integer, clamped to the 32-bit range); a value of another type is skipped,
  //    and a later member of the same field wins;
  //  - an element without an id, or with an empty one, is dropped.
  // Malformed JSON (comments, trailing commas, truncation, bad tokens, bad UTF-8) gives no result:
  // a list that cannot be read must never pass for a list that is empty.
  static std::optional<std::vector<ChunkRef>> TryDeserialize(std::string_view text);
};

}  // namespace kovra
