#include "gui/kit/snapshotjump/SnapshotJumpSearch.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <limits>

namespace kovra::gui {

namespace {

constexpr int kBackwardScanLimit = 512;

qint64 CreatedMs(const SnapshotListItem& item) {
  return item.CreatedUtc().isValid() ? item.CreatedUtc().toMSecsSinceEpoch()
                                     : std::numeric_limits<qint64>::min();
}

QString DigitsOf(const QString& text) {
  QString digits;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  return digits;
}

QString WithoutZone(QString pattern) {
  QString result;
  bool quoted = false;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result.append(c);
  }
  return result.simplified();
}

// The date and time forms of the locale the box accepts, longest first: the list's own date
// text form, the locale's short and long forms, and the ISO-like forms, each date also with a
// four-digit year.
QStringList CandidateFormats(const QLocale& locale) {
  QStringList dates{locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat),
                    QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/MM/dd")};
  QStringList withYears;
  for (const QString& date : dates) {
    withYears.append(date);
    if (date.contains(QStringLiteral("yy")) && !date.contains(QStringLiteral("yyyy"))) {
      QString longYear = date;
      longYear.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
      withYears.append(longYear);
    }
  }
  const QStringList times{WithoutZone(locale.timeFormat(QLocale::LongFormat)),
                          WithoutZone(locale.timeFormat(QLocale::ShortFormat)),
                          QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")};
  QStringList formats;
  for (const QString& date : withYears) {
    for (const QString& time : times) formats.append(date + QLatin1Char(' ') + time);
  }
  formats.append(withYears);
  // The texts are compared with their white space made single blanks (the locale's time forms
  // may hold a narrow no-break space before AM and PM).
  for (QString& format : formats) format = format.simplified();
  formats.removeDuplicates();
  return formats;
}

std::optional<QDateTime> ParseLocal(const QString& text, const QLocale& locale) {
  for (const QString& format : CandidateFormats(locale)) {
    QDateTime parsed = locale.toDateTime(text, format);
    if (!parsed.isValid()) continue;
    // Qt reads a two-digit year as 19yy; the list's dates are of this century.
    if (!format.contains(QStringLiteral("yyyy")) && format.contains(QStringLiteral("yy")) &&
        parsed.date().year() < 2000) {
      parsed = parsed.addYears(100);
    }
    parsed.setTimeSpec(Qt::LocalTime);
    if (parsed.isValid()) return parsed;
  }
  return std::nullopt;
}

}  // namespace

int SnapshotJumpSearch::FindSnapshotIndex(const std::vector<SnapshotListItem>& items,
                                          const QString& textIn, std::stop_token stop,
                                          const QLocale& locale) {
  const QString text = textIn.trimmed();
  if (text.isEmpty()) return -1;
  const QString digits = DigitsOf(text);
  const bool dateLike = LooksLikeLocaleFormattedDate(text);
  // A time range without a snapshot in it falls through to the text match: a full id's time
  // stamp can differ by a few milliseconds from the creation time the list sorts by.
  const auto inRange = [&](const std::optional<Range>& range) {
    return range ? TryFindFirstInUtcRange(items, *range, stop) : -1;
  };
  int found = dateLike ? inRange(TryBuildUtcRangeFromLocale(text, locale)) : -1;
  if (found < 0 && digits.size() > 3) found = inRange(TryBuildUtcRangeFromDigits(text, digits));
  if (found < 0 && !dateLike) found = inRange(TryBuildUtcRangeFromLocale(text, locale));
  if (found >= 0 || stop.stop_requested()) return found;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (stop.stop_requested()) return -1;
    if (IsMatch(items[at], text, digits)) return static_cast<int>(at);
  }
  return -1;
}

bool SnapshotJumpSearch::LooksLikeUtcTimestamp(const QString& text) {
  return text.contains(QLatin1Char('T'), Qt::CaseInsensitive) ||
         text.contains(QLatin1Char('Z'), Qt::CaseInsensitive);
}

bool SnapshotJumpSearch::LooksLikeLocaleFormattedDate(const QString& textIn) {
  const QString text = textIn.trimmed();
  if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(':'))) {
    return true;
  }
  const bool utc = LooksLikeUtcTimestamp(text);
  if (text.contains(QLatin1Char(' ')) && !utc) return true;
  return text.contains(QLatin1Char('-')) && !text.contains(QLatin1Char('_')) && !utc;
}

std::optional<SnapshotJumpSearch::Range> SnapshotJumpSearch::TryBuildUtcRangeFromLocale(
    const QString& textIn, const QLocale& locale) {
  QString text = textIn.trimmed();
  if (text.isEmpty()) return std::nullopt;
  std::optional<int> millis;
  const qsizetype open = text.indexOf(QLatin1Char('('));
  const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(')'), open + 1);
  if (close > open && open >= 0) {
    bool ok = false;
    const int value = text.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    if (ok && value >= 0 && value <= 999) {
      millis = value;
      text = (text.left(open) + text.mid(close + 1)).trimmed();
    }
  }
  const std::optional<QDateTime> parsed = ParseLocal(text.simplified(), locale);
  if (!parsed) return std::nullopt;
  QDateTime start = *parsed;
  if (millis) {
    start = QDateTime(start.date(), QTime(start.time().hour(), start.time().minute(), start.time().second(), *millis),
                      Qt::LocalTime);
  }
  start = start.toUTC();
  QDateTime end;
  if (millis) {
    end = start.addMSecs(1);
  } else {
    const qsizetype colons = text.count(QLatin1Char(':'));
    end = colons >= 2 ? start.addSecs(1) : colons == 1 ? start.addSecs(60) : start.addDays(1);
  }
  if (!start.isValid() || !end.isValid() || !(start < end)) return std::nullopt;
  return Range{start, end};
}

std::optional<SnapshotJumpSearch::Range> SnapshotJumpSearch::TryBuildUtcRangeFromDigits(
    const QString& text, const QString& digits) {
  const int count = static_cast<int>(digits.size());
  if (count < 4) return std::nullopt;
  const int used = count >= 17 ? 17 : count >= 14 ? 14 : count >= 12 ? 12 : count >= 10 ? 10
                 : count >= 8  ? 8  : count >= 6  ? 6  : 4;
  const auto part = [&](int at, int length, int fallback) {
    return used >= at + length ? digits.mid(at, length).toInt() : fallback;
  };
  const int year = part(0, 4, 1);
  if (year < 1900 || year > 2500) return std::nullopt;
  const QDate date(year, part(4, 2, 1), part(6, 2, 1));
  const QTime time(part(8, 2, 0), part(10, 2, 0), part(12, 2, 0), part(14, 3, 0));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QDateTime start(date, time, LooksLikeUtcTimestamp(text) ? Qt::UTC : Qt::LocalTime);
  QDateTime end;
  switch (used) {
    case 4: end = start.addYears(1); break;
    case 6: end = start.addMonths(1); break;
    case 8: end = start.addDays(1); break;
    case 10: end = start.addSecs(3600); break;
    case 12: end = start.addSecs(60); break;
    case 14: end = start.addSecs(1); break;
    default: end = start.addMSecs(1); break;
  }
  const QDateTime startUtc = start.toUTC();
  const QDateTime endUtc = end.toUTC();
  if (!startUtc.isValid() || !endUtc.isValid() || !(startUtc < endUtc)) return std::nullopt;
  return Range{startUtc, endUtc};
}

int SnapshotJumpSearch::TryFindFirstInUtcRange(const std::vector<SnapshotListItem>& items,
                                               const Range& range, std::stop_token stop) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return -1;
  const qint64 start = range.first.toMSecsSinceEpoch();
  const qint64 end = range.second.toMSecsSinceEpoch();
  // The first index whose time lies before the end (the list runs newest first).
  int low = 0;
  int high = n;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CreatedMs(items[static_cast<std::size_t>(middle)]) < end) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const int from = std::clamp(low, 0, n - 1);
  for (int at = from; at < n; ++at) {
    if (stop.stop_requested()) return -1;
    const qint64 created = CreatedMs(items[static_cast<std::size_t>(at)]);
    if (created < start) break;
    if (created < end) return at;
  }
  for (int at = from - 1; at >= 0 && at >= from - kBackwardScanLimit; --at) {
    if (stop.stop_requested()) return -1;
    const qint64 created = CreatedMs(items[static_cast<std::size_t>(at)]);
    if (created >= start && created < end) return at;
  }
  return -1;
}

bool SnapshotJumpSearch::IsMatch(const SnapshotListItem& item, const QString& text, const QString& digits) {
  const QString& date = item.DateText();
  if (date.startsWith(text, Qt::CaseInsensitive) || date.contains(text, Qt::CaseInsensitive)) return true;
  const QString id = QString::fromStdString(item.SnapshotId());
  if (!digits.isEmpty()) {
    const QString local = item.CreatedUtc().isValid()
                              ? item.CreatedUtc().toLocalTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"))
                              : QString();
    if (!local.isEmpty() && DigitsStartsWith(local, digits)) return true;
    if (DigitsStartsWith(id, digits)) return true;
  }
  return id.contains(text, Qt::CaseInsensitive);
}

bool SnapshotJumpSearch::DigitsStartsWith(const QString& candidate, const QString& digits) {
  qsizetype next = 0;
  for (const QChar c : candidate) {
    if (next == digits.size()) break;
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) continue;
    if (c != digits[next]) return false;
    ++next;
  }
  return next == digits.size();
}

}  // namespace kovra::gui
