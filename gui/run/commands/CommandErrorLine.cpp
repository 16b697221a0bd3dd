#include "gui/run/commands/CommandErrorLine.h"

#include <QRegularExpression>
#include <QStringList>

namespace kovra::gui {

namespace {

bool IsProgressLine(const QString& line) {
  static const QRegularExpression repairState(QStringLiteral("^repair [a-z-]+: "));
  if (line.endsWith(QLatin1String("...")) || repairState.match(line).hasMatch()) return true;
  // A state's title ends in "." and its counters follow after two blanks.
  const qsizetype gap = line.indexOf(QLatin1String("  "));
  return gap > 0 && line[gap - 1] == QLatin1Char('.');
}

}  // namespace

QString CommandErrorLine::From(const std::vector<CommandOutput>& tail, CommandOutputKind stream) {
  constexpr qsizetype kMessageLines = 3;
  // The newest message's lines, newest first; complete once a line that belongs to no message
  // came before them.
  QStringList message;
  bool complete = false;
  for (auto item = tail.rbegin(); item != tail.rend(); ++item) {
    if (item->Kind != stream) continue;
    // A report may hold several lines (Chunk mode): the newest comes first here too.
    const QStringList lines = item->Text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      const QString text = line->trimmed();
      if (text.startsWith(QLatin1String("Error: "))) return text;
      if (complete) continue;
      if (text.isEmpty() || IsProgressLine(text)) {
        complete = !message.isEmpty();
      } else if (message.size() < kMessageLines) {
        message.prepend(text);
      } else {
        complete = true;
      }
    }
  }
  return message.join(QLatin1Char('\n'));
}

QString CommandErrorLine::Beneath(const QString& message, const std::vector<CommandOutput>& tail) {
  return Beneath(message, From(tail));
}

QString CommandErrorLine::Beneath(const QString& message, const QString& reason) {
  constexpr qsizetype kLineLimit = 100;
  if (reason.isEmpty()) return message;
  QString text = message;
  for (const QString& line : reason.split(QLatin1Char('\n'))) {
    text += QLatin1Char('\n') + (line.size() > kLineLimit ? line.left(kLineLimit - 1) + QChar(0x2026) : line);
  }
  return text;
}

}  // namespace kovra::gui
