/*
 * Derives path hints for a chunk's file and throttles the progress reports of the source chunk
 * enumeration. The two functions share no state: one works on a copy of the path, the other only
 * decides whether a count is worth sending.
 */
#include "core/repair/RepairSourceChunkEnumerator.h"

#include <algorithm>

#include "core/common/AsciiText.h"

namespace kovra {

RepairSourceChunkEnumerator::FileHint RepairSourceChunkEnumerator::BuildFileHint(
    std::optional<std::string_view> path) {
  FileHint hint;
  hint.PrimaryPathHint = std::string(path.value_or(std::string_view()));
  std::replace(hint.PrimaryPathHint.begin(), hint.PrimaryPathHint.end(), '\\', '/');
  const std::string_view text = hint.PrimaryPathHint;

  const std::size_t firstSlash = text.find('/');
  // A leading slash leaves the category unset: "src/a.cpp" gives "src", "/src/a.cpp" gives none.
  if (firstSlash != std::string_view::npos && firstSlash >= 1) {
    hint.PathCategoryHint = std::string(text.substr(0, firstSlash));
  }

  // The extension starts at the last dot of the last segment; a name ending in a dot has none.
  const std::size_t lastSlash = text.rfind('/');
  const std::string_view name =
      lastSlash == std::string_view::npos ? text : text.substr(lastSlash + 1);
  // The extension keeps its dot, and a name whose only dot comes first is all extension:
  // ".Profile" gives ".profile".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const std::string_view extension = AsciiText::Trim(name.substr(dot));
    if (!extension.empty()) hint.ExtensionHint = AsciiText::ToLower(extension);
  }
  return hint;
}

void RepairSourceChunkEnumerator::ReportIfNeeded(IProgressSink<RepairProgress>* progress,
                                                 std::int64_t current, std::int64_t total,
                                                 std::string_view message) {
  if (progress == nullptr) return;
  // With a total of 600, the counts 0, 256, 512 and 600 get through; a total of 0 or less turns
  // off the closing report.
  if (current % 256 != 0 && !(total > 0 && current == total)) return;
  progress->Report(RepairProgress{RepairProgressStage::EnumeratingSourceChunks, current, total, 0,
                                  0, std::string(message), false});
}

}  // namespace kovra
