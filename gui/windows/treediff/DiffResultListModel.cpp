/*
 * Flattens three path lists into one vector of rows and serves it through the Qt model interface.
 * AddSection is the one place that writes rows and totals, for the constructor and for SetPaths
 * alike, so a section's count and its path rows stay in step. Views learn of new contents through
 * a model reset, never through row insertions, and any row or index held from before it is stale.
 */
#include "gui/windows/treediff/DiffResultListModel.h"

#include "gui/windows/treediff/DiffResultFilter.h"
#include "gui/kit/controls/KovraToolTipFactory.h"

namespace kovra::gui {

namespace {

// The same section order as in SetPaths, so the headers keep their places when the first result
// arrives.
constexpr std::array kDiffListSections = {DiffResultSection::Changed, DiffResultSection::RightOnly,
                                          DiffResultSection::LeftOnly};

}  // namespace

// The null list adds a header with a total of 0 and no "(none)" row, unlike an empty list, which
// adds both.
DiffResultListModel::DiffResultListModel(QObject* parent) : QAbstractListModel(parent) {
  for (const DiffResultSection section : kDiffListSections) AddSection(section, nullptr);
}

void DiffResultListModel::SetPaths(const QStringList& changed, const QStringList& rightOnly,
                                   const QStringList& leftOnly) {
  // Rows and totals change only between the begin and end calls, so that attached views and
  // proxies drop their old indexes first and read the new rows afterwards.
  beginResetModel();
  rows_.clear();
  // The 6 covers a header and a "(none)" row for each of three sections: 2 changed, 1 right-only
  // and 0 left-only paths make 9 rows.
  rows_.reserve(static_cast<std::size_t>(changed.size() + rightOnly.size() + leftOnly.size()) + 6);
  AddSection(DiffResultSection::Changed, &changed);
  AddSection(DiffResultSection::RightOnly, &rightOnly);
  AddSection(DiffResultSection::LeftOnly, &leftOnly);
  endResetModel();
}

int DiffResultListModel::rowCount(const QModelIndex& parent) const {
  // A row has no children, so a valid parent must report 0 or the flat list would look like a
  // tree.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DiffResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole:
      return static_cast<int>(row.Kind);
    case SectionRole:
      return static_cast<int>(row.Section);
    case TitleRole:
      return row.Kind == RowKind::Header ? SectionTitle(row.Section) : QVariant();
    case CountTextRole:
      // Uses the stored total rather than counting rows, so it ignores any filter in front of this
      // model.
      return row.Kind == RowKind::Header ? DiffResultFilter::FormatCount(TotalCount(row.Section)) : QVariant();
    case Qt::DisplayRole:
      if (row.Kind == RowKind::Path) return row.Path;
      return row.Kind == RowKind::None ? QStringLiteral("(none)") : QVariant();
    case Qt::ToolTipRole:
      return row.Kind == RowKind::Path ? KovraToolTipFactory::CreateText(row.Path) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags DiffResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  return KindAt(index.row()) == RowKind::Path ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString DiffResultListModel::SectionTitle(DiffResultSection section) {
  switch (section) {
    case DiffResultSection::Changed:
      return QStringLiteral("Changed");
    case DiffResultSection::RightOnly:
      return QStringLiteral("RightOnly");
    case DiffResultSection::LeftOnly:
      return QStringLiteral("LeftOnly");
  }
  return {};
}

bool DiffResultListModel::LooksLikeDirectoryPath(const QString& path) {
  return !path.trimmed().isEmpty() && path.endsWith(QLatin1Char('/'));
}

void DiffResultListModel::AddSection(DiffResultSection section, const QStringList* paths) {
  // The section's value is the index into totals_, so the enumerators must stay within 0 to 2.
  totals_[static_cast<std::size_t>(section)] = paths != nullptr ? paths->size() : 0;
  rows_.push_back({RowKind::Header, section, {}});
  if (paths == nullptr) return;
  for (const QString& path : *paths) rows_.push_back({RowKind::Path, section, path});
  // Added even when the section has paths, because a filter may later hide all of them.
  rows_.push_back({RowKind::None, section, {}});
}

}  // namespace kovra::gui
