#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "gui/run/requests/DiffResultSection.h"

namespace kovra::gui {

// The rows of the diff results list, one flat list over the three sections (changed, right only,
// left only): each section is a header row, then one row per listed path in the report's order,
// then a "(none)" row that the filter shows only while no path of the section is shown. Before
// SetPaths the list holds the three headers alone. Only path rows are enabled and selectable, so
// the keyboard and the mouse land on paths only. Read by DiffResultFilterModel and
// DiffResultRowDelegate. UI thread only.
class DiffResultListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class RowKind { Header, Path, None };
  enum Role {
    // RowKind as an int.
    KindRole = Qt::UserRole + 1,
    // DiffResultSection as an int.
    SectionRole,
    // A header's section title ("Changed", "RightOnly", "LeftOnly").
    TitleRole,
    // A header's count text; DiffResultFilterModel gives the filtered form.
    CountTextRole,
  };

  explicit DiffResultListModel(QObject* parent = nullptr);

  // Replaces every row with the three lists (paths exactly as listed).
  void SetPaths(const QStringList& changed, const QStringList& rightOnly, const QStringList& leftOnly);

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the path, or "(none)"; ToolTipRole: a path row's whole path.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  RowKind KindAt(int row) const { return rows_[static_cast<std::size_t>(row)].Kind; }
  DiffResultSection SectionAt(int row) const { return rows_[static_cast<std::size_t>(row)].Section; }
  const QString& PathAt(int row) const { return rows_[static_cast<std::size_t>(row)].Path; }
  qsizetype TotalCount(DiffResultSection section) const { return totals_[static_cast<std::size_t>(section)]; }

  static QString SectionTitle(DiffResultSection section);
  // A path ending in "/" names a folder, which has no text to compare.
  static bool LooksLikeDirectoryPath(const QString& path);

 private:
  struct Row {
    RowKind Kind;
    DiffResultSection Section;
    QString Path;
  };

  void AddSection(DiffResultSection section, const QStringList* paths);

  std::vector<Row> rows_;
  std::array<qsizetype, 3> totals_{};
};

}  // namespace kovra::gui
