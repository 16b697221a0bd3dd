#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Small files that other programs read whole (config.json, the current-space pointer, the space
// rename journal, notes, the files init writes). Writes replace the file in one rename, so a
// reader sees the old or the new text, never a partial one: the text first goes to the hidden
// ".<name>.<32 hex>.tmp" beside the target, created with O_CREAT|O_EXCL (a link planted under
// that name is never followed) and flushed; the temporary file is gone in every outcome. Stateless; any thread; concurrent writers of one
// target are not coordinated (the repository lock keeps them apart).
class SmallTextFile {
 public:
  // Limits of ReadAll: settings, pointers and journals are a few bytes; notes are free text.
  static constexpr std::uint64_t kDefaultMaxBytes = 1024 * 1024;
  static constexpr std::uint64_t kNoteMaxBytes = 64 * 1024 * 1024;

  // The whole content, bytes unchanged. The file is opened without following a link and without
  // blocking, so a planted link, FIFO or device can neither hang the run nor feed it endless
  // bytes. Throws FileNotFoundError/DirectoryNotFoundError when it is missing,
  // AccessDeniedError, RefusedFileError for a link, anything but a regular file (a folder too) or
  // a file larger than `maxBytes`, InvalidDataError for a link on the way below a repository
  // folder (RepositoryFolders), IoError for other failures.
  static std::string ReadAll(const std::string& path, std::uint64_t maxBytes = kDefaultMaxBytes);
  // ReadAll for the readers whose file is optional and whose documented fallback covers a missing
  // or unreadable file: no result then. RefusedFileError still passes on, since a link, FIFO or
  // oversized file where kovra keeps its settings is not something to work around silently.
  static std::optional<std::string> TryReadAll(const std::string& path,
                                               std::uint64_t maxBytes = kDefaultMaxBytes);
  // Writes `text` as the whole content of `path`. With `overwrite` false an existing target is
  // kept and false is returned; otherwise true once the new content is in place and its folder
  // flushed. Throws DirectoryNotFoundError when the folder is missing, IoError/AccessDeniedError
  // for other failures (the old content then stays).
  static bool WriteAtomically(const std::string& path, std::string_view text,
                              bool overwrite = true);
  // Removes the temporary files of writes of `path` that were killed before their rename
  // (".<name>.<32 hex>.tmp" beside it, nothing else; links removed, not followed). Only for a
  // target whose writers the repository lock keeps apart: a running writer's file would go too.
  // Never throws; what cannot be removed stays.
  static void RemoveLeftoverTemporaries(const std::string& path) noexcept;
};

}  // namespace kovra
