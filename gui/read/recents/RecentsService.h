#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra::gui {

// The working folders the user opened, newest first: one list per process, stored in the
// per-user file kovra/recents.txt (UTF-8 with a byte-order mark, one path per line). Any thread:
// one lock serialises every reader and writer, and Load and Save hold it across their file I/O so
// a save never writes a list that is being changed. Two running programs are not coordinated: the
// last save wins.
class RecentsService {
 public:
  static constexpr int kMaxStored = 20;

  // Replaces the list by the file's entries (trimmed, blank and repeated lines dropped, the first
  // 20 kept). A missing or unreadable file, or no known data folder, leaves the list unchanged.
  static void Load();
  // Writes the list, replacing the file in one rename. Throws the typed file errors of
  // core/common (and IoError when no per-user data folder is known); the list is unchanged.
  static void Save();
  // Puts `path` (unchanged) first, removing entries that PathEquals it, and keeps at most `max`
  // entries (at least one). A blank path is ignored.
  static void Touch(const std::string& path, int max);
  // A copy of the first `n` entries (none for a negative `n`).
  static std::vector<std::string> Top(int n);
  static void Clear();
  // Equal after trimming white space and then trailing "/" characters; case-sensitive.
  static bool PathEquals(std::string_view a, std::string_view b);
  // kovra/recents.txt under the per-user data folder; empty when none is known.
  static std::string FilePath();
};

}  // namespace kovra::gui
