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
  // to be committed, and the snapshot is not yet complete. Reached on the committing thread, which
  // first waits for the cache's writer to reach its wait when this point is armed.
  static constexpr std::string_view kCacheWrittenBeforeSnapshotCommit =
      "cache-written-before-snapshot-commit";

  // Thread-safe. Never returns when `name` is the armed fault point.
  static void Reach(std::string_view name) noexcept;
  // Thread-safe. Whether `name` is the armed fault point: a place reached while other threads
  // work holds them in an order of its own only then, so a run without it waits for nothing.
  static bool IsArmed(std::string_view name) noexcept;
};

}  // namespace kovra
