#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

#include "gui/run/commands/CommandOutput.h"

namespace kovra::gui {

using CommandProgressSink = std::function<void(const CommandOutput&)>;

// Hands one run's output to a progress sink in few calls: items are collected and flushed every
// interval by a timer on the creating thread, or at once when the threshold is reached; a flush
// merges consecutive items of one kind into one report (texts joined by "\n" unless the text so
// far already ends with a line break), stamped with the first item's time. An interval of zero
// reports every item at once. Lives on the thread that runs the command (it owns a QTimer);
// `Dispose` makes the final emission and drops every later item. A sink that throws loses that
// report only: no failure leaves the batcher, which runs inside Qt's event handlers.
class CommandOutputBatcher {
 public:
  CommandOutputBatcher(CommandProgressSink sink, std::chrono::milliseconds interval, int threshold);
  ~CommandOutputBatcher();
  CommandOutputBatcher(const CommandOutputBatcher&) = delete;
  CommandOutputBatcher& operator=(const CommandOutputBatcher&) = delete;

  void Add(const CommandOutput& item);
  void FlushOnce();
  void Dispose();

 private:
  void Emit(const std::vector<CommandOutput>& items);
  void Report(const CommandOutput& report);

  CommandProgressSink sink_;
  std::chrono::milliseconds interval_;
  std::size_t threshold_;
  std::vector<CommandOutput> pending_;
  QTimer timer_;
  bool disposed_ = false;
};

}  // namespace kovra::gui
