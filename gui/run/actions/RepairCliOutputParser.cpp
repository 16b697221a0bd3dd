#include "gui/run/actions/RepairCliOutputParser.h"

#include <QRegularExpression>
#include <functional>
#include <utility>

namespace kovra::gui {

namespace {

// The five patterns, compiled once per thread: a compiled expression is reentrant, not shared.
const QRegularExpression& Compiled(const char* pattern) {
  thread_local std::vector<std::pair<const char*, QRegularExpression>> compiled;
  for (const auto& [key, expression] : compiled) {
    if (key == pattern) return expression;
  }
  compiled.emplace_back(pattern, QRegularExpression(QString::fromLatin1(pattern),
                                                    QRegularExpression::CaseInsensitiveOption));
  return compiled.back().second;
}

constexpr const char* kEstimateHeading = R"(^Repair\s+estimate\s+for\s+(.+)$)";
constexpr const char* kRepairSet = R"(^RepairSet:\s*(.+)$)";
constexpr const char* kSnapshot = R"(^Snapshot:\s*(.+)$)";
constexpr const char* kSpace = R"(^Space:\s*(.+)$)";
constexpr const char* kRunId = R"(^RunId:\s*(.+)$)";

QString RawOutput(const QStringList& lines) {
  const QString text = lines.join(QLatin1Char('\n'));
  return text.isEmpty() ? QStringLiteral("(no stdout)") : text;
}

template <class Preview, std::size_t N>
Preview Parse(const std::vector<CommandOutput>& output,
              const std::pair<std::function<bool(const QString&, QString&)>,
                              std::function<void(Preview&, const QString&)>> (&rows)[N]) {
  Preview preview;
  const QStringList lines = RepairCliOutputParser::StdOutLines(output);
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    QString value;
    for (const auto& [read, store] : rows) {
      if (read(line, value)) {
        store(preview, value);
        break;
      }
    }
  }
  preview.RawOutput = RawOutput(lines);
  return preview;
}

std::function<bool(const QString&, QString&)> Label(const char* label) {
  return [label](const QString& line, QString& value) {
    return RepairCliOutputParser::TryReadPlainValue(line, QString::fromLatin1(label), value);
  };
}

std::function<bool(const QString&, QString&)> Matches(const char* pattern) {
  return [pattern](const QString& line, QString& value) {
    const QRegularExpressionMatch match = Compiled(pattern).match(line);
    if (!match.hasMatch()) return false;
    value = match.captured(1).trimmed();
    return true;
  };
}

std::int64_t Number(const QString& value) { return RepairCliOutputParser::ParseLongLoose(value); }

}  // namespace

RepairEstimatePreview RepairCliOutputParser::ParseEstimate(const std::vector<CommandOutput>& output) {
  using P = RepairEstimatePreview;
  const std::pair<std::function<bool(const QString&, QString&)>,
                  std::function<void(P&, const QString&)>>
      rows[] = {
          {Matches(kEstimateHeading), [](P& p, const QString& v) { p.SnapshotId = v; }},
          {Label("space"), [](P& p, const QString& v) { p.Space = v; }},
          {Label("chunks"), [](P& p, const QString& v) { p.SourceChunks = Number(v); }},
          {Label("size"), [](P& p, const QString& v) { p.SourceLogicalSizeText = v; }},
          {Label("missing chunks"), [](P& p, const QString& v) { p.MissingChunks = Number(v); }},
          {Label("corrupted chunks"), [](P& p, const QString& v) { p.CorruptedChunks = Number(v); }},
          {Label("source logical bytes"), [](P& p, const QString& v) { p.SourceLogicalSizeText = v; }},
          {Label("source CAS physical bytes"),
           [](P& p, const QString& v) { p.SourceCasPhysicalBytesText = v; }},
          {Label("repair shard bytes"), [](P& p, const QString& v) { p.RepairShardBytesText = v; }},
          {Label("padding bytes"), [](P& p, const QString& v) { p.PaddingBytesText = v; }},
          {Label("segment padding bytes"),
           [](P& p, const QString& v) { p.SegmentPaddingBytesText = v; }},
          {Label("effective overhead"), [](P& p, const QString& v) { p.EffectiveOverheadText = v; }},
      };
  P preview = Parse<P>(output, rows);
  preview.SourceIsClean = preview.MissingChunks == 0 && preview.CorruptedChunks == 0;
  return preview;
}

RepairDryRunPreview RepairCliOutputParser::ParseDryRun(const std::vector<CommandOutput>& output) {
  using P = RepairDryRunPreview;
  const std::pair<std::function<bool(const QString&, QString&)>,
                  std::function<void(P&, const QString&)>>
      rows[] = {
          {Matches(kRepairSet), [](P& p, const QString& v) { p.RepairSetId = v; }},
          {Matches(kSnapshot), [](P& p, const QString& v) { p.SnapshotId = v; }},
          {Matches(kSpace), [](P& p, const QString& v) { p.Space = v; }},
          {Label("Missing/corrupted normal chunks"),
           [](P& p, const QString& v) { p.MissingOrCorruptedChunks = Number(v); }},
          {Label("Recoverable from repair data"),
           [](P& p, const QString& v) { p.RecoverableChunks = Number(v); }},
          {Label("Unrecoverable"), [](P& p, const QString& v) { p.UnrecoverableChunks = Number(v); }},
      };
  return Parse<P>(output, rows);
}

RepairRunPreview RepairCliOutputParser::ParseRun(const std::vector<CommandOutput>& output) {
  using P = RepairRunPreview;
  const std::pair<std::function<bool(const QString&, QString&)>,
                  std::function<void(P&, const QString&)>>
      rows[] = {
          {Matches(kRepairSet), [](P& p, const QString& v) { p.RepairSetId = v; }},
          {Matches(kSnapshot), [](P& p, const QString& v) { p.SnapshotId = v; }},
          {Matches(kSpace), [](P& p, const QString& v) { p.Space = v; }},
          {Matches(kRunId), [](P& p, const QString& v) { p.RunId = v; }},
          {Label("Missing/corrupted normal chunks"),
           [](P& p, const QString& v) { p.MissingOrCorruptedChunks = Number(v); }},
          {Label("Recoverable from repair data"),
           [](P& p, const QString& v) { p.RecoverableChunks = Number(v); }},
          {Label("Unrecoverable"), [](P& p, const QString& v) { p.UnrecoverableChunks = Number(v); }},
          {Label("Repaired"), [](P& p, const QString& v) { p.RepairedChunks = Number(v); }},
      };
  return Parse<P>(output, rows);
}

QString RepairCliOutputParser::FormatTail(const std::vector<CommandOutput>& tail, int maxLines,
                                          int maxChars) {
  if (tail.empty()) return QStringLiteral("(no output)");
  const std::size_t window = static_cast<std::size_t>(std::max(1, maxLines));
  const std::size_t start = tail.size() > window ? tail.size() - window : 0;
  QStringList lines;
  qint64 total = 0;
  for (std::size_t i = start; i < tail.size(); ++i) {
    total += tail[i].Text.size() + 1;
    if (total > maxChars) {
      lines.append(QStringLiteral("...(truncated)"));
      break;
    }
    lines.append(tail[i].Text);
  }
  return lines.join(QLatin1Char('\n'));
}

QStringList RepairCliOutputParser::StdOutLines(const std::vector<CommandOutput>& output) {
  QStringList lines;
  for (const CommandOutput& item : output) {
    if (item.Kind != CommandOutputKind::StdOut || item.Text.isEmpty()) continue;
    QString text = item.Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.append(text.split(QLatin1Char('\n')));
  }
  return lines;
}

bool RepairCliOutputParser::TryReadPlainValue(const QString& line, const QString& label,
                                               QString& value) {
  value.clear();
  if (label.size() >= line.size() || !line.startsWith(label, Qt::CaseInsensitive)) return false;
  // Only blanks may stand between the label and the colon: "Unrecoverable chunks: 3" is another
  // label.
  const QString afterLabel = line.mid(label.size());
  qsizetype at = 0;
  while (at < afterLabel.size() && afterLabel[at].isSpace()) ++at;
  if (at >= afterLabel.size() || afterLabel[at] != QLatin1Char(':')) return false;
  value = afterLabel.mid(at + 1).trimmed();
  return !value.isEmpty();
}

std::int64_t RepairCliOutputParser::ParseLongLoose(const QString& text) {
  const QString trimmed = text.trimmed();
  QString run;
  for (const QChar c : trimmed) {
    if (c.isDigit() || c == QLatin1Char(',') || c == QLatin1Char('_') || c == QLatin1Char('-')) {
      if (c != QLatin1Char(',') && c != QLatin1Char('_')) run.append(c);
      continue;
    }
    break;
  }
  bool ok = false;
  const qlonglong value = run.toLongLong(&ok);
  return ok ? value : 0;
}

}  // namespace kovra::gui
