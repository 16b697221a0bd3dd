#pragma once

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string>

#include "cli/CliExitCodeClassifier.h"
#include "cli/ProgressLineWriter.h"
#include "core/common/AsciiText.h"
#include "core/common/IProgressSink.h"
#include "core/common/KovraErrors.h"

namespace kovra {

// The frame the single-file comparisons (diff-text and diff-file) share around their service:
// the progress line on standard error while it compares, and a failure other than a cancel
// ended as "Error: <message>" with its classified exit code.
class DiffSingleFileRun {
 public:
  // Writes `text` to standard error after what standard output already holds, so the two keep
  // their order on a shared terminal.
  static void PrintErr(const std::string& text);

  // Runs `compare(sink)` with a sink that draws every value as the line `format` makes of it (a
  // blank line draws nothing). Returns nothing after success, else the exit code of the failure
  // it reported; an OperationCanceledError passes through.
  template <class Progress, class Format, class Compare>
  static std::optional<int> Run(Format format, Compare&& compare) {
    ProgressLineWriter writer(stderr, ProgressLineWriter::StandardErrorRedirected(),
                              &ProgressLineWriter::StandardErrorWidth);
    LineSink<Progress, Format> sink(writer, format);
    try {
      compare(sink);
    } catch (const OperationCanceledError&) {
      throw;
    } catch (const std::exception& error) {
      writer.FinishLine();
      writer.Stop();
      PrintErr(fmt::format("Error: {}\n", error.what()));
      return CliExitCodeClassifier::FromException(error, CliExitCodeClassifier::kFailure);
    }
    writer.FinishLine();
    writer.Stop();
    return std::nullopt;
  }

 private:
  template <class Progress, class Format>
  class LineSink final : public IProgressSink<Progress> {
   public:
    LineSink(ProgressLineWriter& writer, Format format) : writer_(writer), format_(format) {}
    void Report(const Progress& value) override {
      const std::string line = format_(value);
      if (!AsciiText::IsBlank(line)) writer_.Overwrite(line);
    }

   private:
    ProgressLineWriter& writer_;
    Format format_;
  };
};

}  // namespace kovra
