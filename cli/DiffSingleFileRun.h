#pragma once

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliExitCodeClassifier.h"
#include "cli/CliFailureReport.h"
#include "cli/CliOptionTable.h"
#include "cli/CliWorkspace.h"
#include "cli/ProgressLineWriter.h"
#include "core/common/AsciiText.h"
#include "core/common/IProgressSink.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"

namespace kovra {

// What both single-file comparisons read: "[--space <space>] <left-ref> <right-ref> [--] <path>".
struct DiffSingleFileArgs {
  std::optional<std::string> SpaceName;
  std::string LeftRef;
  std::string RightRef;
  std::string Path;
};

// The frame the single-file comparisons (diff-text and diff-file) share: the workspace, the
// arguments with their usage error, the progress line on standard error while the service
// compares, and a failure other than a cancel ended as "Error: <message>" with its classified
// exit code. Each command keeps its name, its options and its renderers.
class DiffSingleFileRun {
 public:
  // Reads `args` with `table` (the command's own rows; --space and the positionals are added
  // here). A "--" right before the path ends the options. False with the error line
  // ("Error: ...") on bad arguments; `command` names the command in it.
  static bool ParseArgs(const std::vector<std::string>& args, std::string_view command,
                        CliOptionTable& table, DiffSingleFileArgs& parsed, std::string& error);

  // A whole run: the workspace (4 when there is none), `parse` of the arguments (2 with the
  // usage after its error line), then `compare(workspace, parsed, sink)` under the progress line
  // and `finish(result)`, which writes the result and gives the exit code.
  template <class Progress, class Parsed, class Parse, class Compare, class Finish>
  static int RunCommand(const std::vector<std::string>& args, std::string_view usage, Parse parse,
                        std::string (*format)(const Progress&), Compare compare, Finish finish) {
    const auto workspace = CliWorkspace::CurrentOrReport();
    if (!workspace) return CliExitCodeClassifier::kNotFound;
    Parsed parsed;
    std::string error;
    if (!parse(args, parsed, error)) {
      return CliFailureReport::Usage(error + "\n" + std::string(usage) + "\n");
    }
    decltype(compare(*workspace, parsed, std::declval<IProgressSink<Progress>&>())) result;
    const auto failed = Run<Progress>(format, [&](IProgressSink<Progress>& sink) {
      result = compare(*workspace, parsed, sink);
    });
    if (failed) return *failed;
    return finish(result);
  }

  // The sides of a request, the space resolved in `workspace`.
  template <class Request>
  static void FillSides(Request& request, const std::string& workspace,
                        const DiffSingleFileArgs& parsed) {
    request.WorkspaceRoot = workspace;
    request.SpaceName = KovraPaths::ResolveSpaceName(workspace, parsed.SpaceName.value_or(""));
    request.LeftRef = parsed.LeftRef;
    request.RightRef = parsed.RightRef;
    request.Path = parsed.Path;
  }

  // A refusal of the service: its message, and 4 when the file is missing on either side, else 1.
  static int Refused(const std::string& message, bool fileMissing);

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
      return CliFailureReport::Classified(fmt::format("Error: {}\n", error.what()), error);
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
