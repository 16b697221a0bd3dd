/*
 * Provides the path matching and the display texts for diff results as plain functions without
 * state. SplitFilterTerms prepares the terms once, and MatchesFilter then tests each path against
 * them. Both pass through the same separator conversion, which is what lets a term typed with
 * either slash match.
 */
#include "gui/windows/treediff/DiffResultFilter.h"

#include <QLocale>
#include <QRegularExpression>

namespace kovra::gui {

namespace {

// Takes its text by value, so the replacement changes a copy and the caller's path stays as it
// was.
QString NormalizeForFilter(QString text) { return text.replace(QLatin1Char('\\'), QLatin1Char('/')); }

QString OrUnknown(const std::optional<QString>& text) {
  return text && !text->trimmed().isEmpty() ? *text : QStringLiteral("?");
}

}  // namespace

QStringList DiffResultFilter::SplitFilterTerms(const QString& filterText) {
  QStringList terms;
  static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
  // For example, "src\Main  .cpp" gives the terms "src/Main" and ".cpp"; the double space adds no
  // empty term.
  for (const QString& piece : filterText.split(whiteSpace, Qt::SkipEmptyParts)) {
    const QString term = NormalizeForFilter(piece.trimmed());
    if (!term.isEmpty()) terms << term;
  }
  return terms;
}

// Expects terms from SplitFilterTerms, because only the path is normalized here and a term still
// holding "\" could not match. The order of terms is free, and an empty list matches every path.
bool DiffResultFilter::MatchesFilter(const QString& path, const QStringList& terms, bool matchCase) {
  const QString normalized = NormalizeForFilter(path);
  const Qt::CaseSensitivity sensitivity = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (const QString& term : terms) {
    if (!normalized.contains(term, sensitivity)) return false;
  }
  return true;
}

QString DiffResultFilter::FormatCount(std::int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }

QString DiffResultFilter::BuildSummaryLine(const DiffSummaryModel& summary) {
  // Unchanged is left out of the test, so a diff with only unchanged paths still reads "No
  // changes.".
  if (summary.LeftOnly == 0 && summary.RightOnly == 0 && summary.Changed == 0) return QStringLiteral("No changes.");
  return QStringLiteral("LeftOnly %1, RightOnly %2, Changed %3, Unchanged %4.")
      .arg(FormatCount(summary.LeftOnly), FormatCount(summary.RightOnly), FormatCount(summary.Changed),
           FormatCount(summary.Unchanged));
}

QString DiffResultFilter::BuildEmptyStateText(std::int64_t total, std::int64_t shown, bool hasTerms) {
  if (total == 0) {
    return QStringLiteral(
        "No listed paths. This can happen when summary-only (--no-list) was used or the diff has no path entries.");
  }
  // Rows hidden without any terms give no message, since only a filter can explain an empty list.
  if (hasTerms && shown == 0) return QStringLiteral("No displayed paths match the current filter.");
  return {};
}

QString DiffResultFilter::FormatSnapshotTarget(const DiffLaunchSide& side) {
  return OrUnknown(side.Space) + QStringLiteral(" / ") + OrUnknown(side.SnapshotSelector);
}

}  // namespace kovra::gui
