#include "gui/read/repository/SnapshotListItem.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"

namespace kovra::gui {

namespace {

bool IsFixedWidthCandidate(QChar c) {
  return c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('H') ||
         c == QLatin1Char('h') || c == QLatin1Char('m') || c == QLatin1Char('s');
}

// Qt's long time pattern ends with the zone ("t"); the list shows local times without it.
QString LongTimeWithoutZone(const QLocale& locale) {
  QString pattern = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result.append(c);
  }
  return result.trimmed();
}

QDateTime FromTicks(std::int64_t ticks) {
  return QDateTime::fromMSecsSinceEpoch(UtcTicks::ToUnixMilliseconds(ticks), Qt::UTC);
}

}  // namespace

SnapshotListItem::SnapshotListItem(std::string_view space, std::string snapshotId,
                                   std::int64_t seq, std::int64_t createdUtcTicks,
                                   std::string version, std::int64_t fileCount,
                                   std::int64_t totalBytes, const QLocale& locale)
    : space_(AsciiText::IsBlank(space) ? std::string("main") : std::string(space)),
      snapshotId_(std::move(snapshotId)),
      version_(std::move(version)),
      seq_(seq),
      fileCount_(fileCount),
      totalBytes_(totalBytes) {
  if (createdUtcTicks > UtcTicks::kMaxTicks) {
    throw ArgumentOutOfRangeError("The snapshot's creation time is beyond the year 9999.",
                                  "createdUtcTicks");
  }
  const QString id = QString::fromStdString(snapshotId_);
  dateText_ = id;
  listDateText_ = id;
  std::optional<QDateTime> created = TryParseSnapshotIdUtc(snapshotId_);
  if (!created && createdUtcTicks > 0) created = FromTicks(createdUtcTicks);
  if (!created) return;
  createdUtc_ = *created;
  const QDateTime local = created->toLocalTime();
  const QString millis = local.toString(QStringLiteral("zzz"));
  dateText_ = locale.toString(local, FullDatePattern(locale)) + QStringLiteral(" (") + millis + QLatin1Char(')');
  listDateText_ = locale.toString(local, BuildFixedWidthGeneralPattern(locale));
  listMillisText_ = millis;
}

QString SnapshotListItem::DescribeSelector(std::string_view selector, const QLocale& locale) {
  const QString text = QString::fromUtf8(selector.data(), static_cast<qsizetype>(selector.size())).trimmed();
  if (text.isEmpty() || text == QStringLiteral("@0")) return QStringLiteral("the newest snapshot (@0)");
  const std::string id = text.toStdString();
  if (!TryParseSnapshotIdUtc(id)) return text;
  return SnapshotListItem("main", id, 0, 0, "", 0, 0, locale).DateText() + QStringLiteral(" \u00B7 ") + ShortId(id);
}

QString SnapshotListItem::ShortId(std::string_view snapshotId) {
  constexpr std::size_t kShortLength = 19 + 1 + 8;
  const QString id = QString::fromUtf8(snapshotId.data(), static_cast<qsizetype>(snapshotId.size()));
  return id.size() <= static_cast<qsizetype>(kShortLength) ? id : id.left(kShortLength) + QChar(0x2026);
}

std::optional<QDateTime> SnapshotListItem::TryParseSnapshotIdUtc(std::string_view snapshotId) {
  if (snapshotId.size() < 19) return std::nullopt;
  const QString stamp = QString::fromUtf8(snapshotId.data(), 19);
  QDateTime parsed = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
  if (!parsed.isValid()) return std::nullopt;
  parsed.setTimeSpec(Qt::UTC);
  return parsed;
}

QString SnapshotListItem::FullDatePattern(const QLocale& locale) {
  return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + LongTimeWithoutZone(locale);
}

QString SnapshotListItem::BuildFixedWidthGeneralPattern(const QLocale& locale) {
  return NormalizeFixedWidthPattern(locale.dateFormat(QLocale::ShortFormat)) + QLatin1Char(' ') +
         NormalizeFixedWidthPattern(LongTimeWithoutZone(locale));
}

QString SnapshotListItem::NormalizeFixedWidthPattern(const QString& pattern) {
  QString result;
  result.reserve(pattern.size() + 8);
  qsizetype at = 0;
  while (at < pattern.size()) {
    const QChar c = pattern[at];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // A quoted literal, doubled quotes included, is copied unchanged; an unterminated one runs
      // to the end.
      do {
        result.append(c);
        ++at;
        while (at < pattern.size()) {
          const QChar inside = pattern[at++];
          result.append(inside);
          if (inside == c) break;
        }
      } while (at < pattern.size() && pattern[at] == c);
      continue;
    }
    if (c == QLatin1Char('\\')) {
      result.append(c);
      if (++at < pattern.size()) result.append(pattern[at++]);
      continue;
    }
    qsizetype run = 1;
    while (at + run < pattern.size() && pattern[at + run] == c) ++run;
    result.append(pattern.mid(at, run));
    if (run == 1 && IsFixedWidthCandidate(c)) result.append(c);
    at += run;
  }
  return result;
}

}  // namespace kovra::gui
