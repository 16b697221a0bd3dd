#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace kovra::gui {

// One row of the Files tab's file list: a regular file or a symbolic link that the selected
// folder of a snapshot holds directly. Immutable value; built on a worker thread, shown on the UI
// thread.
class FileListEntryView {
 public:
  FileListEntryView() = default;

  // Glyph "IconFile", the path's last segment as the name, the size as FormatBytes writes it.
  static FileListEntryView FromFile(const QString& relativePath, std::int64_t sizeBytes);
  // Glyph "IconLink", the path's last segment as the name, no size.
  static FileListEntryView FromSymlink(const QString& relativePath);

  // The part after the last "/" (the whole path without one); an empty path stays empty. A "\"
  // is an ordinary character of a name on this platform and is kept.
  static QString GetNameFromRelPath(const QString& path);
  // In the current locale: a negative size as a plain grouped number; below 1024 the grouped
  // number and " B"; otherwise one decimal and the unit of the last of at most five divisions by
  // 1024 ("KB" ... "PB").
  static QString FormatBytes(std::int64_t bytes);

  const QString& RelativePath() const { return relativePath_; }
  const QString& Glyph() const { return glyph_; }
  const QString& Name() const { return name_; }
  const QString& SizeText() const { return sizeText_; }

  bool operator==(const FileListEntryView&) const = default;

 private:
  FileListEntryView(QString relativePath, QString glyph, QString sizeText);

  QString relativePath_;
  QString glyph_;
  QString name_;
  QString sizeText_;
};

}  // namespace kovra::gui
