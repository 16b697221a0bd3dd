#include "gui/read/recents/RecentsService.h"

#include <algorithm>
#include <mutex>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"
#include "gui/common/UserDataFolders.h"

namespace kovra::gui {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& List() {
  static std::vector<std::string> list;
  return list;
}

std::string_view WithoutTrailingSlashes(std::string_view path) {
  path = AsciiText::Trim(path);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::vector<std::string> ParseLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> entries;
  while (!text.empty() && entries.size() < static_cast<size_t>(RecentsService::kMaxStored)) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = AsciiText::Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    const bool seen = std::any_of(entries.begin(), entries.end(), [line](const std::string& e) {
      return RecentsService::PathEquals(e, line);
    });
    if (!seen) entries.emplace_back(line);
  }
  return entries;
}

}  // namespace

void RecentsService::Load() {
  const std::lock_guard guard(ListLock());
  const std::string path = FilePath();
  if (path.empty()) return;
  try {
    if (const auto text = SmallTextFile::TryReadAll(path)) List() = ParseLines(*text);
  } catch (...) {
    // A damaged list only costs the menu its entries; the program works on without it.
  }
}

void RecentsService::Save() {
  const std::lock_guard guard(ListLock());
  const std::string path = FilePath();
  if (path.empty()) {
    throw IoError("The recent folders cannot be saved: no per-user data folder is known (set "
                  "HOME or XDG_DATA_HOME).");
  }
  std::string text(kByteOrderMark);
  for (const std::string& entry : List()) text += entry + "\n";
  DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
  SmallTextFile::WriteAtomically(path, text);
}

void RecentsService::Touch(const std::string& path, int max) {
  if (AsciiText::IsBlank(path)) return;
  const std::lock_guard guard(ListLock());
  auto& list = List();
  std::erase_if(list, [&path](const std::string& entry) { return PathEquals(entry, path); });
  list.insert(list.begin(), path);
  const size_t keep = max > 0 ? static_cast<size_t>(max) : 1;
  if (list.size() > keep) list.resize(keep);
}

std::vector<std::string> RecentsService::Top(int n) {
  const std::lock_guard guard(ListLock());
  const auto& list = List();
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), list.size());
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count)};
}

void RecentsService::Clear() {
  const std::lock_guard guard(ListLock());
  List().clear();
}

bool RecentsService::PathEquals(std::string_view a, std::string_view b) {
  return WithoutTrailingSlashes(a) == WithoutTrailingSlashes(b);
}

std::string RecentsService::FilePath() {
  const std::string folder = UserDataFolders::LocalData();
  return folder.empty() ? std::string() : UserDataFolders::Join(folder, "kovra/recents.txt");
}

}  // namespace kovra::gui
