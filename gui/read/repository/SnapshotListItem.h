#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::gui {

// One snapshot in every snapshot list of the desktop program, built once from a manifest row.
// The creation time comes from the time stamp that begins the id, as `kovra history` takes it
// (every window that shows a snapshot's time, the repair window's too, reads the same stamp),
// else from the row's ticks; with neither, the id stands in the date texts and no milliseconds
// are shown. Dates are in the machine's local time and the locale given at construction; the list
// form widens one-letter day, month, hour, minute and second fields so the dates of a list line
// up.
class SnapshotListItem {
 public:
  // Throws ArgumentOutOfRangeError for ticks above 9999-12-31T23:59:59.9999999.
  SnapshotListItem(std::string_view space, std::string snapshotId, std::int64_t seq,
                   std::int64_t createdUtcTicks, std::string version, std::int64_t fileCount,
                   std::int64_t totalBytes, const QLocale& locale = QLocale());

  const std::string& Space() const { return space_; }
  const std::string& SnapshotId() const { return snapshotId_; }
  const std::string& Version() const { return version_; }
  const QString& DateText() const { return dateText_; }
  const QString& ListDateText() const { return listDateText_; }
  const QString& ListMillisText() const { return listMillisText_; }
  bool HasListMillis() const { return !listMillisText_.isEmpty(); }
  std::int64_t Seq() const { return seq_; }
  std::int64_t FileCount() const { return fileCount_; }
  std::int64_t TotalBytes() const { return totalBytes_; }
  // Invalid when no time is known.
  const QDateTime& CreatedUtc() const { return createdUtc_; }

  // How a message names the snapshot a selector picks: a full id by its date (DateText) and its
  // ShortId; a blank selector or "@0" as the newest snapshot; any other selector as given
  // (trimmed).
  static QString DescribeSelector(std::string_view selector, const QLocale& locale = QLocale());
  // The id's time stamp, "_" and the first 8 digits of its UUID, then "…"; a shorter id whole.
  static QString ShortId(std::string_view snapshotId);
  // The UTC time of an id's first 19 characters, "yyyyMMddTHHmmssfffZ"; none otherwise.
  static std::optional<QDateTime> TryParseSnapshotIdUtc(std::string_view snapshotId);
  // The pattern of DateText before its milliseconds: the locale's short date and its long time
  // without the zone.
  static QString FullDatePattern(const QLocale& locale);
  // The locale's short date and long time patterns with single d, M, H, h, m and s letters
  // doubled; quoted literals stay as they are.
  static QString BuildFixedWidthGeneralPattern(const QLocale& locale);
  static QString NormalizeFixedWidthPattern(const QString& pattern);

 private:
  std::string space_;
  std::string snapshotId_;
  std::string version_;
  QString dateText_;
  QString listDateText_;
  QString listMillisText_;
  std::int64_t seq_;
  std::int64_t fileCount_;
  std::int64_t totalBytes_;
  QDateTime createdUtc_;
};

}  // namespace kovra::gui
