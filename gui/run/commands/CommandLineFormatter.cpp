/*
 * Turns argument lists and durations into text for people to read. Format quotes each argument
 * separately and joins the results, so an empty argument stays visible as a pair of quotes.
 */
#include "gui/run/commands/CommandLineFormatter.h"

#include <cstdint>

namespace kovra::gui {

QString CommandLineFormatter::Format(const QStringList& arguments) {
  QStringList parts;
  parts.reserve(arguments.size());
  for (const QString& argument : arguments) parts.append(QuoteForDisplay(argument));
  return parts.join(QLatin1Char(' '));
}

QString CommandLineFormatter::QuoteForDisplay(const QString& argument) {
  if (argument.isEmpty()) return QStringLiteral("\"\"");
  bool needsQuotes = false;
  for (const QChar c : argument) {
    if (c.isSpace() || c == QLatin1Char('"')) {
      needsQuotes = true;
      break;
    }
  }
  if (!needsQuotes) return argument;
  QString escaped = argument;
  // Backslashes go first: doubling them after the quotes were escaped would also double the
  // backslashes added there.
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Counts in ticks of 100 ns and drops any remainder, so -50 ns shows as 00:00:00 without a sign.
// For 90,061.5 s, one day leaves 3,661 s and the text is 1.01:01:01.5000000.
QString CommandLineFormatter::FormatElapsed(std::chrono::nanoseconds elapsed) {
  std::int64_t ticks = elapsed.count() / 100;
  QString text;
  if (ticks < 0) {
    text += QLatin1Char('-');
    ticks = -ticks;
  }
  constexpr std::int64_t kPerSecond = 10'000'000;
  const std::int64_t fraction = ticks % kPerSecond;
  std::int64_t seconds = ticks / kPerSecond;
  const std::int64_t days = seconds / 86'400;
  seconds %= 86'400;
  if (days > 0) text += QString::number(days) + QLatin1Char('.');
  text += QStringLiteral("%1:%2:%3")
              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (fraction != 0) text += QStringLiteral(".%1").arg(fraction, 7, 10, QLatin1Char('0'));
  return text;
}

}  // namespace kovra::gui
