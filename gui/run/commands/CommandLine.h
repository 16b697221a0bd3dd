#pragma once

#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace kovra::gui {

// How the runner reads the child's two output streams.
enum class CommandReadMode {
  // One item per line, without its terminator ("\n", "\r\n" or a lone "\r").
  Line = 0,
  // Raw decoded text, at most 4096 characters per item, line breaks kept.
  Chunk = 1,
};

struct CommandOutputOptions {
  CommandReadMode ReadMode = CommandReadMode::Line;
  // Absent: 50 ms. Zero or negative: every item goes to the progress sink at once, unbatched.
  std::optional<std::chrono::milliseconds> ProgressFlushInterval;
  // A batch is flushed early once it holds max(1000, MaxBufferedItems) items.
  int MaxBufferedItems = 10000;
  // Absent: UTF-8. Used for both output streams; bytes that do not decode become U+FFFD.
  std::optional<QStringConverter::Encoding> OutputEncoding;

  bool operator==(const CommandOutputOptions&) const = default;
};

// One run of a program: its name, its arguments (each passed to the child as one argument, never
// through a shell; a null element is an empty argument), the folder it runs in (absent: the
// current directory) and changes to the inherited environment, applied in order (a value sets or
// replaces the variable, no value removes it).
struct CommandLine {
  QString FileName;
  QStringList ArgumentList;
  std::optional<QString> WorkingDirectory;
  std::vector<std::pair<QString, std::optional<QString>>> Environment;
  std::optional<CommandOutputOptions> OutputOptions;

  // The arguments as CommandLineFormatter::Format shows them.
  QString ArgumentsForDisplay() const;

  bool operator==(const CommandLine&) const = default;
};

}  // namespace kovra::gui
