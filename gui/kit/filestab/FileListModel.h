#pragma once

#include <QAbstractListModel>
#include <QList>

#include "gui/kit/filestab/FileListEntryView.h"

namespace kovra::gui {

// The entries the Files tab's file list shows (the matching entries of the selected folder), in
// the order they were added. UI thread only.
class FileListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The size text of a row.
  static constexpr int kSizeTextRole = Qt::UserRole + 1;
  // The row's icon key ("IconFile", "IconLink").
  static constexpr int kGlyphRole = Qt::UserRole + 2;

  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the name; ToolTipRole: the relative path; FileListEntryDelegate draws the rest.
  QVariant data(const QModelIndex& index, int role) const override;

  void Append(const QList<FileListEntryView>& entries);
  void Clear();
  // Null for a row outside the list.
  const FileListEntryView* EntryAt(int row) const;
  const QList<FileListEntryView>& Entries() const { return entries_; }

 private:
  QList<FileListEntryView> entries_;
};

}  // namespace kovra::gui
