/*
 * Decides from two byte counts whether a text comparison may run, needs a question first or is
 * refused, and writes the texts for the last two cases. The decisions work on plain numbers, so a
 * caller can measure the files once and use the result for both.
 */
#include "gui/textdiff/TextDiffSizeCheck.h"

#include <QFileInfo>

#include "core/common/KovraErrors.h"
#include "gui/textdiff/TextDiffTexts.h"

namespace kovra::gui {

// Keeps "no file" apart from "empty file": a folder or a missing path gives no value, an empty
// file gives 0.
std::optional<std::int64_t> TextDiffSizeCheck::TryLength(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return std::nullopt;
  return info.size();
}

// One side above the limit is enough; a file of exactly the limit still passes.
bool TextDiffSizeCheck::IsRefused(std::int64_t left, std::int64_t right) {
  return left > kRefusalLimit || right > kRefusalLimit;
}

bool TextDiffSizeCheck::NeedsConfirmation(std::int64_t left, std::int64_t right) {
  return left > kConfirmationLimit || right > kConfirmationLimit;
}

QString TextDiffSizeCheck::RefusalMessage(std::int64_t left, std::int64_t right) {
  // The division drops the remainder, so a file one byte above 512 MiB is reported as "512MB".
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
