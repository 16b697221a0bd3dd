#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kovra {

// Creates, reads, writes and clears a snapshot's `note.md`. Stateless; any thread. Each call
// tests `stop` once at its start (OperationCanceledError). Every write, the new empty note of
// Ensure included, goes through SmallTextFile: a hidden temporary file beside the note
// (".note.md.<32 hex>.tmp") that is flushed to disk and renamed over the note, so readers see the
// old or the new note, never a mix, and a note exists only once its bytes are on the disk; the
// temporary file is removed in every outcome. Failures: ArgumentError for a blank path or bad options,
// FileNotFoundError for a missing source file, RefusedFileError for a note or source file that is
// a link, not a regular file or larger than SmallTextFile::kNoteMaxBytes, IoError for the file
// system.
class NoteService {
 public:
  struct WriteOptions {
    std::optional<std::string> Text{};
    std::optional<std::string> FromFile{};
    bool Overwrite = true;
    bool EnsureUtf8Bom = true;
    bool UseCrLf = false;
  };

  // Creates the note (and its folder) when missing: three BOM bytes or nothing. True when this
  // call created it; an existing note is left untouched.
  static bool Ensure(const std::string& notePath, bool utf8Bom, std::stop_token stop = {});
  // Writes Text or the whole content of FromFile; no result (and nothing written) when neither
  // is given. Returns the note path.
  static std::optional<std::string> Write(const std::string& notePath,
                                          const std::optional<WriteOptions>& options,
                                          std::stop_token stop = {});
  // Empties the note, keeping the file (three BOM bytes when asked).
  static void Clear(const std::string& notePath, bool utf8Bom, std::stop_token stop = {});
  // The text without a leading BOM; no result when the note does not exist.
  static std::optional<std::string> Read(const std::string& notePath, std::stop_token stop = {});

  static std::string NormalizeToLf(std::string_view text);
  static std::string NormalizeToCrLf(std::string_view text);
  // The durable replace described above; `utf8Bom` puts EF BB BF first, also for empty text.
  static void AtomicWriteAllText(const std::string& path, std::string_view text, bool utf8Bom);
};

}  // namespace kovra
