#include "gui/windows/textdiff/TextDiffSideAge.h"

#include <QRegularExpression>
#include <optional>

namespace kovra::gui {

namespace {

// The position counted back from the newest of an "@N" selector.
std::optional<int> BackCount(const QString& selector) {
  static const QRegularExpression pattern(QStringLiteral(R"(^@\s*(\d+)\s*$)"));
  const QRegularExpressionMatch match = pattern.match(selector.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const int count = match.captured(1).toInt(&ok);
  return ok ? std::optional<int>(count) : std::nullopt;
}

bool IsSnapshotId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\d{8}T\d{6})"));
  return pattern.match(id.trimmed()).hasMatch();
}

}  // namespace

bool TextDiffSideAge::IsNewer(const TextDiffSide& side, const TextDiffSide& other) {
  if (!side.IsSnapshotSide()) return other.IsSnapshotSide();
  if (!other.IsSnapshotSide()) return false;
  if (IsSnapshotId(side.SnapshotId) && IsSnapshotId(other.SnapshotId)) {
    return side.SnapshotId.trimmed() > other.SnapshotId.trimmed();
  }
  const std::optional<int> back = BackCount(side.SnapshotId);
  const std::optional<int> otherBack = BackCount(other.SnapshotId);
  if (!back || !otherBack || side.Space.trimmed() != other.Space.trimmed()) return false;
  return *back < *otherBack;
}

}  // namespace kovra::gui
