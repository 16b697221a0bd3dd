#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovra::gui {

// The path and size texts of the compare export window and its engine. Relative paths keep
// their bytes: "\" is an ordinary name character here. Stateless; any thread.
class CompareExportTexts {
 public:
  static constexpr char kRootDisplay[] = "( root )";

  // The display form of a relative path (as SnapshotMaterializer::NormalizeRelPathForCli),
  // or "( root )" when that is blank.
  static QString FormatRelativePathForDisplay(const QString& relativePath);
  // The part after the last "/"; empty for a blank text.
  static QString GetDisplayFileName(const QString& path);
  // "( root )" for the root; else the display path's file name; else the right file path's.
  static QString GetHeaderDisplayName(const QString& displayPath, const QString& rightFilePath);
  // The file path, unless it is blank or the not-extracted marker: then the display path.
  static QString GetPathToolTipText(const QString& displayPath, const QString& filePath);
  // Powers of 1,024 in the current locale: "1,023 B", "1.5 KB", "2 MB"; at most two decimals.
  static QString FormatBytes(qint64 bytes);
  // "Size: " + FormatBytes, or empty without a size.
  static QString SizeText(std::optional<qint64> bytes);
};

}  // namespace kovra::gui
