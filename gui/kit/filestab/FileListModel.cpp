#include "gui/kit/filestab/FileListModel.h"


namespace kovra::gui {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const FileListEntryView* entry = EntryAt(index.isValid() && !index.parent().isValid() ? index.row() : -1);
  if (entry == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return entry->Name();
    case Qt::ToolTipRole:
      return entry->RelativePath();
    case kSizeTextRole:
      return entry->SizeText();
    case kGlyphRole:
      return entry->Glyph();
    default:
      return {};
  }
}

void FileListModel::Append(const QList<FileListEntryView>& entries) {
  if (entries.isEmpty()) return;
  const int first = static_cast<int>(entries_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
  entries_.append(entries);
  endInsertRows();
}

void FileListModel::Clear() {
  if (entries_.isEmpty()) return;
  beginResetModel();
  entries_.clear();
  endResetModel();
}

const FileListEntryView* FileListModel::EntryAt(int row) const {
  if (row < 0 || row >= entries_.size()) return nullptr;
  return &entries_[row];
}

}  // namespace kovra::gui
