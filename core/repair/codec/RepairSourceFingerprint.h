#pragma once

#include <string>
#include <string_view>

#include "core/common/IIncrementalHasher.h"
#include "core/repair/codec/RepairSourceChunkSet.h"

namespace kovra {

// The identity of a repair source: BLAKE3 over a fixed text naming the space, the snapshot id and
// every chunk id with its raw length. Stored with each repair set, it is the key by which
// prepare finds a complete set it can reuse, so the text must never change:
//   kovra-repair-source-fingerprint-v1\n
//   space=<space>\n
//   source_snapshot_id=<snapshot id>\n
//   source_chunk_count=<n>\n
//   <chunk id> <raw length>\n        (one line per chunk, ids in ascending byte order)
// The seq, byte totals, compressed lengths and path hints do not enter it. Stateless; safe from
// any thread.
class RepairSourceFingerprint {
 public:
  // 64 upper-case hexadecimal digits.
  static std::string Compute(const RepairSourceChunkSet& source);
  // Feeds the UTF-8 bytes of `text` to `hasher`.
  static void AppendUtf8(IIncrementalHasher& hasher, std::string_view text);
};

}  // namespace kovra
