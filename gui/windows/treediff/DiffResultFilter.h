#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "gui/run/requests/DiffResultModel.h"
#include "gui/run/requests/DiffResultWindowRequest.h"

namespace kovra::gui {

// The texts and the live filter of the diff results window, apart from its widgets. A filter is
// a set of terms that must all occur in a path; "\" and "/" are one separator for matching only
// (the listed paths themselves are never rewritten). Stateless; any thread.
class DiffResultFilter {
 public:
  // The filter text split at white space, "\" made "/", empty pieces dropped.
  static QStringList SplitFilterTerms(const QString& filterText);
  static bool MatchesFilter(const QString& path, const QStringList& terms, bool matchCase);

  // A count in the user's locale with digit grouping (1,500 in English).
  static QString FormatCount(std::int64_t count);
  // "No changes." when nothing differs, else the four counts in one sentence.
  static QString BuildSummaryLine(const DiffSummaryModel& summary);
  // What the empty-state panel says: nothing listed at all, nothing matching the filter, or ""
  // when the panel stays hidden.
  static QString BuildEmptyStateText(std::int64_t total, std::int64_t shown, bool hasTerms);
  // "<space> / <selector>", "?" for either when blank.
  static QString FormatSnapshotTarget(const DiffLaunchSide& side);
};

}  // namespace kovra::gui
