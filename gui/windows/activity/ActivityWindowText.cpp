#include "gui/windows/activity/ActivityWindowText.h"

#include <QDateTime>
#include <QLocale>

#include "core/common/SizeFormatter.h"
#include "core/common/UtcTicks.h"

namespace kovra::gui {

namespace {

QString Two(std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
QString Three(std::int64_t value) { return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')); }

}  // namespace

QString ActivityWindowText::FormatLocalTime(std::int64_t utcTicks) {
  if (utcTicks <= 0 || utcTicks > UtcTicks::kMaxTicks) return QStringLiteral("-");
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(UtcTicks::ToUnixMilliseconds(utcTicks), Qt::UTC);
  if (!utc.isValid()) return QStringLiteral("-");
  return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ActivityWindowText::FormatDuration(std::int64_t milliseconds) {
  if (milliseconds < 0) return QStringLiteral("-");
  if (milliseconds < 1000) return QString::number(milliseconds) + QStringLiteral(" ms");
  if (milliseconds < 60000) {
    QString seconds = QLocale::c().toString(static_cast<double>(milliseconds) / 1000.0, 'f', 3);
    while (seconds.endsWith(u'0')) seconds.chop(1);
    if (seconds.endsWith(u'.')) seconds.chop(1);
    return seconds + QStringLiteral(" s");
  }
  const std::int64_t hours = milliseconds / 3'600'000;
  const std::int64_t minutes = milliseconds / 60'000 % 60;
  const std::int64_t seconds = milliseconds / 1000 % 60;
  const std::int64_t millis = milliseconds % 1000;
  if (hours >= 1) {
    return Two(hours) + u':' + Two(minutes) + u':' + Two(seconds) + u'.' + Three(millis);
  }
  return Two(minutes) + u':' + Two(seconds) + u'.' + Three(millis);
}

QString ActivityWindowText::FormatBytes(std::int64_t bytes) {
  if (bytes <= 0) return QStringLiteral("0 B");
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB"};
  const ScaledBytes scaled = SizeFormatter::ScaleBytes(bytes, 3);
  if (scaled.Steps == 0) return QString::number(bytes) + QStringLiteral(" B");
  // At most one decimal, none when it is 0 ("0.#").
  QString value = QLocale::c().toString(scaled.Value, 'f', 1);
  if (value.endsWith(QStringLiteral(".0"))) value.chop(2);
  return value + QLatin1Char(' ') + QLatin1String(kUnits[scaled.Steps]);
}

QString ActivityWindowText::Compact(const QString& text, int maxLength) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("-");
  if (maxLength > 0 && trimmed.size() > maxLength) return trimmed.left(maxLength);
  return trimmed;
}

QString ActivityWindowText::FormatHashCompact(const QString& hash) { return Compact(hash, 16); }

QString ActivityWindowText::FormatResult(const QString& result) {
  const QString trimmed = result.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("-");
  for (const char* known : {"success", "failed", "fatal", "canceled"}) {
    if (trimmed.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return QLatin1String(known);
  }
  if (trimmed.compare(QLatin1String("cancelled"), Qt::CaseInsensitive) == 0) return QStringLiteral("canceled");
  return trimmed;
}

std::string_view ActivityWindowText::ResultBrushKey(const QString& result) {
  const auto is = [&](const char* word) { return result.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
  if (is("success")) return "KovraStatusSuccessBrush";
  if (is("failed") || is("fatal")) return "KovraStatusFailureBrush";
  if (is("canceled") || is("cancelled")) return "KovraWarningTextBrush";
  return {};
}

QString ActivityWindowText::FormatReadState(GuiActivityReadState state) {
  switch (state) {
    case GuiActivityReadState::Ready: return QStringLiteral("Ready");
    case GuiActivityReadState::NoWorkspace: return QStringLiteral("No workspace");
    case GuiActivityReadState::NoData: return QStringLiteral("No data");
    case GuiActivityReadState::NoDatabase: return QStringLiteral("No DB");
    case GuiActivityReadState::Unsupported: return QStringLiteral("Unsupported");
    case GuiActivityReadState::Busy: return QStringLiteral("Busy");
    case GuiActivityReadState::SettingsBroken: return QStringLiteral("Settings broken");
    case GuiActivityReadState::ReadError: return QStringLiteral("Read error");
  }
  return QStringLiteral("Unknown");
}

QString ActivityWindowText::FormatPrunedPrefix(const GuiActivityStatus& status) {
  if (!status.HasPrunedPrefix()) return QStringLiteral("No");
  const QString time = FormatLocalTime(status.PrunedUntilUtcTicks);
  const QString id = Compact(QString::fromStdString(status.RetainedFromId), 12);
  const bool hasTime = time != QStringLiteral("-");
  const bool hasId = id != QStringLiteral("-");
  if (hasTime && hasId) return QStringLiteral("Yes, until ") + time + QStringLiteral(" / ") + id;
  if (hasTime) return QStringLiteral("Yes, until ") + time;
  if (hasId) return QStringLiteral("Yes, from ") + id;
  return QStringLiteral("Yes");
}

QString ActivityWindowText::AppendDetail(const QString& text, const std::optional<std::string>& detail) {
  const QString trimmed = detail ? QString::fromStdString(*detail).trimmed() : QString();
  return trimmed.isEmpty() ? text : text + QLatin1Char(' ') + trimmed;
}

QString ActivityWindowText::ChooseWarning(GuiActivityReadState settingsState, const std::string& settingsPath,
                                          bool settingsFileExists,
                                          const std::optional<std::string>& settingsMessage,
                                          GuiActivityReadState readState,
                                          const std::optional<std::string>& statusMessage) {
  using S = GuiActivityReadState;
  if (settingsState == S::SettingsBroken) {
    return AppendDetail(QStringLiteral("settings.json could not be parsed. Open settings.json and fix it. Record "
                                       "activity cannot be changed here until it is valid."),
                        settingsMessage);
  }
  if (settingsState == S::ReadError) {
    return AppendDetail(QStringLiteral("settings.json could not be read. Built-in display defaults are used."),
                        settingsMessage);
  }
  if (settingsState == S::NoData && !settingsPath.empty() && !settingsFileExists) {
    const QString missing = QStringLiteral("settings.json is not present; built-in defaults are used. Changing "
                                           "Record activity will create settings.json.");
    return readState == S::NoData ? QStringLiteral("No activity data yet. ") + missing : missing;
  }
  switch (readState) {
    case S::NoWorkspace:
      return AppendDetail(QStringLiteral("This folder is not a Kovra workspace. No '.kovra' folder was found."),
                          statusMessage);
    case S::NoData: return QStringLiteral("No activity data yet.");
    case S::NoDatabase:
      return QStringLiteral("Activity DB not found. Existing settings may still be edited, but there are no "
                            "entries to display.");
    case S::Unsupported:
      return AppendDetail(QStringLiteral("Unsupported activity DB schema. Update the GUI or CLI."), statusMessage);
    case S::Busy: return QStringLiteral("Activity DB is currently busy. Retry refresh.");
    case S::SettingsBroken:
      return AppendDetail(QStringLiteral("settings.json could not be parsed. Open settings.json and fix it."),
                          statusMessage);
    case S::ReadError: return AppendDetail(QStringLiteral("Activity data could not be read."), statusMessage);
    case S::Ready: break;
  }
  return statusMessage ? QString::fromStdString(*statusMessage) : QString();
}

}  // namespace kovra::gui
