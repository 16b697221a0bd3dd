#include "gui/windows/textdiff/TextDiffSizeCheck.h"

#include "core/common/KovraErrors.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/windows/textdiff/TextDiffTexts.h"

namespace kovra::gui {

std::int64_t TextDiffSizeCheck::LengthOrZero(const QString& path) {
  return ComparisonLaunchPaths::TryGetFileSizeBytes(path).value_or(0);
}

bool TextDiffSizeCheck::IsRefused(std::int64_t left, std::int64_t right) {
  return left > kRefusalLimit || right > kRefusalLimit;
}

bool TextDiffSizeCheck::NeedsConfirmation(std::int64_t left, std::int64_t right) {
  return left > kConfirmationLimit || right > kConfirmationLimit;
}

QString TextDiffSizeCheck::RefusalMessage(std::int64_t left, std::int64_t right) {
  constexpr std::int64_t kMiB = 1'048'576;
  return QStringLiteral("File too large for in-app text diff (limit 512MB). Left: %1MB, Right: %2MB")
      .arg(left / kMiB)
      .arg(right / kMiB);
}

void TextDiffSizeCheck::ThrowIfRefused(std::int64_t left, std::int64_t right) {
  if (IsRefused(left, right)) throw InvalidOperationError(RefusalMessage(left, right).toStdString());
}

QString TextDiffSizeCheck::ConfirmationDetails(const QString& leftPath, const QString& rightPath,
                                               std::int64_t left, std::int64_t right) {
  return QStringLiteral("Snapshot : ") + leftPath + u'\n' + QStringLiteral("Target   : ") +
         rightPath + QStringLiteral("\n\n") + QStringLiteral("Snapshot size : ") +
         TextDiffTexts::FormatBytes(left) + u'\n' + QStringLiteral("Target size   : ") +
         TextDiffTexts::FormatBytes(right) + QStringLiteral("\n\n") +
         QStringLiteral("Files larger than 256MB may take time and use a lot of memory. "
                        "In-app text diff is not available above 512MB.");
}

}  // namespace kovra::gui
