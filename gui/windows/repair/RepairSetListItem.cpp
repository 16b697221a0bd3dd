/*
 * Turns a stored repair set row into the texts a list card shows, and formats stored times and
 * size ratios for display. The constructor works out the texts once, trying the time in the
 * snapshot id before the creation time; the two static formatters serve callers that hold raw
 * values.
 */
#include "gui/windows/repair/RepairSetListItem.h"

#include <QDateTime>

#include "core/common/AsciiText.h"
#include "core/common/UtcTicks.h"
#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

namespace {

const QString kDash = QStringLiteral("\u2014");

// kovra writes its own round-trip form; other ISO 8601 texts are read too, a time without a zone
// as UTC.
std::optional<QDateTime> TryParseStoredUtc(const std::string& text) {
  if (const std::optional<std::int64_t> ticks = UtcTicks::TryParseRoundTrip(text)) {
    return QDateTime::fromMSecsSinceEpoch(UtcTicks::ToUnixMilliseconds(*ticks), Qt::UTC);
  }
  const QString trimmed = QString::fromStdString(text).trimmed();
  QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  // Qt reads a text without a zone as local time, so the same clock digits are relabelled as UTC:
  // "10:00" stays 10:00 UTC. A text with an offset such as +02:00 skips this and toUTC turns its
  // 10:00 into 08:00.
  if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeSpec(Qt::UTC);
  return parsed.toUTC();
}

}  // namespace

RepairSetListItem::RepairSetListItem(GuiRepairSetRow row, const QLocale& locale)
    : row_(std::move(row)) {
  // The parameter was moved into row_, so everything from here on reads row_.
  const QString id = QString::fromStdString(row_.SourceSnapshotId);
  rowText_ = QStringLiteral("RepairSet ") + QString::number(row_.Id) + QStringLiteral(" \u00B7 ") + id;
  if (const std::optional<QDateTime> fromId = SnapshotListItem::TryParseSnapshotIdUtc(row_.SourceSnapshotId)) {
    const QDateTime local = fromId->toLocalTime();
    snapshotDate_ = locale.toString(local, SnapshotListItem::FullDatePattern(locale));
    snapshotMillis_ = local.toString(QStringLiteral("zzz"));
  } else if (const std::optional<QDateTime> created = TryParseStoredUtc(row_.CreatedAt)) {
    // The milliseconds stay empty on this path, so the card draws no pill.
    snapshotDate_ = locale.toString(created->toLocalTime(), SnapshotListItem::FullDatePattern(locale));
  } else {
    snapshotDate_ = AsciiText::IsBlank(row_.SourceSnapshotId) ? QStringLiteral("(unknown)") : id;
  }
}

QString RepairSetListItem::FormatDbTime(const std::optional<std::string>& stored,
                                        const QLocale& locale) {
  if (!stored || AsciiText::IsBlank(*stored)) return kDash;
  if (const std::optional<QDateTime> parsed = TryParseStoredUtc(*stored)) {
    return locale.toString(parsed->toLocalTime(), SnapshotListItem::FullDatePattern(locale));
  }
  // Text that does not parse is shown as stored, so the reader still sees what the database holds.
  return QString::fromStdString(*stored);
}

QString RepairSetListItem::FormatRatio(std::int64_t shardBytes, std::int64_t sourceBytes,
                                       const QLocale& locale) {
  if (sourceBytes <= 0) return kDash;
  const double percent = static_cast<double>(shardBytes) / static_cast<double>(sourceBytes) * 100.0;
  QLocale plain = locale;
  // 3000 over 2 gives "150000.00%", with no thousands separator; 512 over 2048 gives "25.00%" in a
  // locale with a decimal point.
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  return plain.toString(percent, 'f', 2) + QLatin1Char('%');
}

}  // namespace kovra::gui
