#include "gui/windows/treediff/DiffRunReport.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace kovra::gui {

namespace {

constexpr int kOneLineMax = 220;

QStringList Lines(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  return text.split(breaks);
}

QString TrimEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.left(end);
}

bool StartsWithAny(const QString& line, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes) {
    if (line.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
  }
  return false;
}

// "Label ...: value" with the label at the start (case ignored) and a whole number after the
// first colon, group separators "," allowed.
std::optional<qint64> LabelledCount(const QString& line, const char* label) {
  if (!line.startsWith(QLatin1String(label), Qt::CaseInsensitive)) return std::nullopt;
  const qsizetype colon = line.indexOf(u':');
  if (colon < 0) return std::nullopt;
  QString value = line.mid(colon + 1).trimmed();
  value.remove(u',');
  bool ok = false;
  const qint64 parsed = value.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

}  // namespace

bool DiffRunReport::IsProgressLine(const QString& trimmedLine) {
  return StartsWithAny(trimmedLine, {"working:", "progress:", "snapshots:", "diff:"});
}

QString DiffRunReport::TruncateOneLine(const QString& text, int max) {
  if (text.trimmed().isEmpty()) return QString();
  QString line = text.trimmed();
  static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
  const qsizetype cut = line.indexOf(lineBreak);
  if (cut >= 0) line = TrimEnd(line.left(cut));
  if (line.size() > max) return line.left(max) + QStringLiteral("…");
  return line;
}

QString DiffRunReport::FirstMeaningfulErrorLine(const QString& text) {
  if (text.trimmed().isEmpty()) return QString();
  for (const QString& raw : Lines(text)) {
    const QString line = raw.trimmed();
    if (!line.isEmpty() && !IsProgressLine(line)) return line;
  }
  return QString();
}

QString DiffRunReport::FirstMeaningfulLine(const QString& text) {
  if (text.trimmed().isEmpty()) return QString();
  for (const QString& raw : Lines(text)) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.compare(QStringLiteral("diff"), Qt::CaseInsensitive) == 0) continue;
    if (StartsWithAny(line, {"space", "left", "right", "prefix", "summary"})) continue;
    return line;
  }
  return QString();
}

QString DiffRunReport::ExtractNonProgressStderr(const QString& text) {
  if (text.trimmed().isEmpty()) return QString();
  QString kept;
  for (const QString& raw : Lines(text)) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || IsProgressLine(line)) continue;
    kept += raw + u'\n';
  }
  return kept;
}

std::optional<DiffSummaryCounts> DiffRunReport::TryExtractSummaryCounts(const QString& text) {
  std::array<std::optional<qint64>, 4> found;
  static constexpr std::array<std::pair<const char*, int>, 7> kLabels{{
      {"LeftOnly", 0}, {"Removed", 0}, {"RightOnly", 1}, {"Added", 1},
      {"Changed", 2}, {"Modified", 2}, {"Unchanged", 3},
  }};
  for (const QString& raw : Lines(text)) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    for (const auto& [label, kind] : kLabels) {
      if (const std::optional<qint64> count = LabelledCount(line, label)) {
        found[static_cast<std::size_t>(kind)] = count;
        break;
      }
    }
  }
  for (const std::optional<qint64>& count : found) {
    if (!count) return std::nullopt;
  }
  return DiffSummaryCounts{*found[0], *found[1], *found[2], *found[3]};
}

QString DiffRunReport::BuildShortMessage(const QString& standardOutput,
                                         const QString& standardError, int exitCode) {
  if (exitCode != 0) {
    QString line = FirstMeaningfulErrorLine(standardError);
    if (line.isEmpty()) line = FirstMeaningfulErrorLine(standardOutput);
    if (!line.isEmpty()) return TruncateOneLine(line, kOneLineMax);
    return QStringLiteral("Diff failed. (ExitCode=%1)").arg(exitCode);
  }
  if (const std::optional<DiffSummaryCounts> counts = TryExtractSummaryCounts(standardOutput)) {
    if (counts->LeftOnly == 0 && counts->RightOnly == 0 && counts->Changed == 0) {
      return QStringLiteral("No changes.");
    }
    const QLocale locale;
    return QStringLiteral("LeftOnly %1, RightOnly %2, Changed %3.")
        .arg(locale.toString(counts->LeftOnly), locale.toString(counts->RightOnly),
             locale.toString(counts->Changed));
  }
  const QString line = FirstMeaningfulLine(standardOutput);
  if (!line.isEmpty()) return TruncateOneLine(line, kOneLineMax);
  return QStringLiteral("Diff completed.");
}

QString DiffRunReport::BuildDetails(const QString& commandDisplay, int exitCode,
                                    const QString& standardOutput, const QString& standardError) {
  QString details = QStringLiteral("Command:\nkovra ") + commandDisplay + QStringLiteral("\n\n");
  details += QStringLiteral("ExitCode: ") + QString::number(exitCode) + QStringLiteral("\n\n");
  if (!standardOutput.trimmed().isEmpty()) {
    details += QStringLiteral("stdout:\n") + TrimEnd(standardOutput) + QStringLiteral("\n\n");
  }
  if (exitCode == 0) {
    const QString kept = ExtractNonProgressStderr(standardError);
    if (!kept.trimmed().isEmpty()) {
      details += QStringLiteral("stderr (non-progress):\n") + TrimEnd(kept) + u'\n';
    }
  } else if (!standardError.trimmed().isEmpty()) {
    details += QStringLiteral("stderr:\n") + TrimEnd(standardError) + u'\n';
  }
  return details;
}

}  // namespace kovra::gui
