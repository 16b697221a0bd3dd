#include "gui/read/repository/WorkspaceSnapshotIndexService.h"

#include <filesystem>
#include <set>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/Utf16Order.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra::gui {

std::vector<std::string> WorkspaceSnapshotIndexService::ListSpaces(std::string_view workspace) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) return {};
  const std::filesystem::path snapshots = KovraPaths::GetSnapshotsRoot(trimmed);
  std::error_code error;
  if (!std::filesystem::is_directory(snapshots, error)) return {};
  const auto codeUnitOrder = [](const std::string& a, const std::string& b) {
    return Utf16Order::Less(a, b);
  };
  std::set<std::string, decltype(codeUnitOrder)> names(codeUnitOrder);
  for (const auto& entry : std::filesystem::directory_iterator(snapshots)) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    if (AsciiText::IsBlank(name) || AsciiText::EqualsIgnoreCase(name, "current")) continue;
    names.insert(std::move(name));
  }
  if (std::optional<std::string> current = ReadCurrentSpace(trimmed)) names.insert(std::move(*current));
  return {names.begin(), names.end()};
}

std::optional<std::string> WorkspaceSnapshotIndexService::ReadCurrentSpace(
    std::string_view workspace) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) return std::nullopt;
  try {
    const std::optional<std::string> current =
        SmallTextFile::TryReadAll(KovraPaths::GetCurrentSpaceFilePath(trimmed));
    if (!current) return std::nullopt;
    std::string_view text = *current;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text = AsciiText::Trim(text);
    if (text.empty()) return std::nullopt;
    return std::string(text);
  } catch (...) {
    // An unreadable current-space file only hides that one name.
    return std::nullopt;
  }
}

std::vector<SnapshotListItem> WorkspaceSnapshotIndexService::ListSnapshots(
    std::string_view workspace, std::string_view space) const {
  try {
    return ReadSnapshots(workspace, space);
  } catch (...) {
    return {};
  }
}

std::vector<SnapshotListItem> WorkspaceSnapshotIndexService::ReadSnapshots(
    std::string_view workspace, std::string_view space) const {
  const std::string_view trimmed = AsciiText::Trim(workspace);
  if (trimmed.empty()) return {};
  const std::string_view trimmedSpace = AsciiText::Trim(space);
  const std::string spaceName = trimmedSpace.empty() ? "main" : std::string(trimmedSpace);
  std::vector<SnapshotListItem> items;
  for (const GuiSnapshotLiteRow& row : store_.ReadSnapshotsLite(trimmed, spaceName, std::nullopt)) {
    try {
      items.emplace_back(row.Space, row.SnapshotId, row.Seq, row.CreatedUtcTicks, row.Version,
                         row.FileCount, row.TotalBytes);
    } catch (const ArgumentOutOfRangeError&) {
      // One damaged row costs only itself.
    }
  }
  return items;
}

}  // namespace kovra::gui
