#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kovra::gui {

// The process entry of `kovra_desktop` and its crash reports. Reports are plain-text files
// "crash-gui-<yyyyMMdd-HHmmss-fff>-<32 hex>.txt" in kovra/crash under the per-user data folder
// (the executable's folder when none is known); that folder also holds the command-line
// program's "crash-cli-" reports, which are never counted or deleted here. Every function may
// run on any thread; nothing is locked (each report name carries a new random id).
class Program {
 public:
  static constexpr int kKeepReports = 50;
  static constexpr int kMaxReportAgeDays = 30;
  static constexpr std::string_view kReportPrefix = "crash-gui-";

  // Runs the application until its last window closes and returns its exit code. On a failure
  // that escapes the run, prints "Fatal error:", the message and "Crash report: <path>" on
  // standard error and returns 1: the path of the report the event loop wrote when the failure
  // came from a UI-thread handler, else of a report written now with origin "Main".
  static int Main(int argc, char** argv);
  // The three fatal lines on `err`. `reportLine` is the event loop's line for a failure it
  // already reported; without one a report with origin "Main" is written here.
  static void ReportFatal(std::ostream& err, std::exception_ptr error,
                          const std::optional<std::string>& reportLine);
  // Writes a report and says where it went ("Crash report: <path>"), or why it could not be
  // written ("The crash report could not be written: <reason>"). Never throws.
  static std::string WriteCrashLine(std::string_view origin, std::exception_ptr error);
  // Installs the process-wide last-chance hook (std::terminate): it writes a report with origin
  // "AppDomain.UnhandledException" and lets the process end (abort).
  static void HookLastResort();

  // Writes one report, then keeps the 50 newest "crash-gui-" reports younger than 30 days;
  // returns the report's full path. Throws the typed file errors of core/common when the folder
  // cannot be created or the file cannot be written.
  static std::string WriteCrash(std::string_view origin, std::exception_ptr error);
  // The kovra/crash folder reports go to.
  static std::string CrashFolder();
  // The report's failure text, ending with a line feed; an object that is no std::exception reads as a failure whose
  // message is "Unhandled: " and the object's type.
  static std::string DescribeException(std::exception_ptr error);
  // The whole text of a report written at `ticks` (UTC, 100 ns units); `exceptionText` as
  // DescribeException gives it.
  static std::string FormatReport(std::int64_t ticks, std::string_view origin,
                                  std::string_view exceptionText);
};

}  // namespace kovra::gui
