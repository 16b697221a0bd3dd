#include "gui/windows/treediff/DiffResultFilterModel.h"

#include "gui/windows/treediff/DiffResultFilter.h"
#include "gui/windows/treediff/DiffResultListModel.h"

namespace kovra::gui {

DiffResultFilterModel::DiffResultFilterModel(DiffResultListModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(&source_);
  // The source only ever resets. The proxy maps the new rows before this slot runs (seeing the
  // headers alone while the flags are stale), so the flags are made again and mapped once more.
  connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { accepted_.clear(); });
  connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
    Recount();
    invalidate();
  });
  Recount();
}

void DiffResultFilterModel::SetFilter(const QStringList& terms, bool matchCase) {
  terms_ = terms;
  matchCase_ = matchCase;
  hasTerms_ = !terms.isEmpty();
  Recount();
  // One reset of the mapping: removing and inserting every stretch of rows that changed would
  // cost a signal per stretch.
  invalidate();
}

qsizetype DiffResultFilterModel::TotalCount(DiffResultSection section) const { return source_.TotalCount(section); }

QString DiffResultFilterModel::CountText(DiffResultSection section) const {
  const QString total = DiffResultFilter::FormatCount(TotalCount(section));
  return hasTerms_ ? DiffResultFilter::FormatCount(ShownCount(section)) + QStringLiteral(" / ") + total : total;
}

QVariant DiffResultFilterModel::data(const QModelIndex& index, int role) const {
  if (role == DiffResultListModel::CountTextRole && index.isValid()) {
    return CountText(static_cast<DiffResultSection>(index.data(DiffResultListModel::SectionRole).toInt()));
  }
  return QSortFilterProxyModel::data(index, role);
}

bool DiffResultFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (static_cast<std::size_t>(sourceRow) < accepted_.size()) return accepted_[static_cast<std::size_t>(sourceRow)] != 0;
  return source_.KindAt(sourceRow) == DiffResultListModel::RowKind::Header;
}

void DiffResultFilterModel::Recount() {
  const int rows = source_.rowCount();
  accepted_.assign(static_cast<std::size_t>(rows), 0);
  shown_ = {};
  for (int row = 0; row < rows; ++row) {
    if (source_.KindAt(row) != DiffResultListModel::RowKind::Path) continue;
    if (hasTerms_ && !DiffResultFilter::MatchesFilter(source_.PathAt(row), terms_, matchCase_)) continue;
    accepted_[static_cast<std::size_t>(row)] = 1;
    ++shown_[static_cast<std::size_t>(source_.SectionAt(row))];
  }
  for (int row = 0; row < rows; ++row) {
    const DiffResultListModel::RowKind kind = source_.KindAt(row);
    if (kind == DiffResultListModel::RowKind::Header ||
        (kind == DiffResultListModel::RowKind::None && shown_[static_cast<std::size_t>(source_.SectionAt(row))] == 0)) {
      accepted_[static_cast<std::size_t>(row)] = 1;
    }
  }
}

}  // namespace kovra::gui
