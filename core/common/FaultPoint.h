#pragma once

#include <string_view>

namespace kovra {

// Named places where a crash is most telling (between a flush and the renames that publish it,
// for instance). Tests of crash safety run the real program with KOVRA_FAULT_POINT=<name>; the
// process then kills itself with SIGKILL on reaching that place, exactly as a power cut or a
// `kill -9` would stop it there. Without the variable Reach costs one comparison.
class FaultPoint {
 public:
  static constexpr std::string_view kChunksFlushedBeforeRename = "chunks-flushed-before-rename";
  // A save being undone (failed, canceled or unchanged): its rows are gone, its created chunks
  // and its snapshot folder not yet.
  static constexpr std::string_view kSaveUndoneBeforeFiles = "save-undone-before-files";
  // A save's file-metadata cache rows are written, in a transaction that waits for the snapshot
  // to be committed.
  static constexpr std::string_view kCacheWrittenBeforeSnapshotCommit =
      "cache-written-before-snapshot-commit";

  // Thread-safe. Never returns when `name` is the armed fault point.
  static void Reach(std::string_view name) noexcept;
};

}  // namespace kovra
