#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>
#include <array>
#include <vector>

#include "gui/run/requests/DiffResultSection.h"

namespace kovra::gui {

class DiffResultListModel;

// The live filter over a DiffResultListModel: headers always pass, a path passes when it holds
// every term (DiffResultFilter::MatchesFilter), a section's "(none)" row passes while none of
// its paths does. A header's count reads "<shown> / <total>" while there are terms, else the
// total alone. SetFilter matches every path once and then rebuilds the mapping in one layout
// change, so a keystroke costs one pass over the paths however the matches are spread. Keeps
// the order of the source. UI thread only.
class DiffResultFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit DiffResultFilterModel(DiffResultListModel& source, QObject* parent = nullptr);

  // Filters by `terms` (DiffResultFilter::SplitFilterTerms); no terms shows every path.
  void SetFilter(const QStringList& terms, bool matchCase);

  bool HasTerms() const { return hasTerms_; }
  qsizetype ShownCount(DiffResultSection section) const { return shown_[static_cast<std::size_t>(section)]; }
  qsizetype TotalCount(DiffResultSection section) const;
  // The count text of `section`'s header.
  QString CountText(DiffResultSection section) const;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  void Recount();

  DiffResultListModel& source_;
  QStringList terms_;
  bool matchCase_ = true;
  bool hasTerms_ = false;
  // One flag per source row, made by Recount; stale (another size) while the source resets.
  std::vector<char> accepted_;
  std::array<qsizetype, 3> shown_{};
};

}  // namespace kovra::gui
