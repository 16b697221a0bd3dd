#include "gui/shell/Program.h"

#include <cxxabi.h>

#include <iostream>
#include <stdexcept>
#include <typeinfo>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/CrashReportFiles.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/DurableFiles.h"
#include "gui/common/UserDataFolders.h"
#include "gui/shell/App.h"

namespace kovra::gui {

namespace {

std::exception_ptr AsStdException(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
    return std::make_exception_ptr(std::runtime_error("Unhandled: (no exception)"));
  } catch (const std::exception&) {
    return error;
  } catch (...) {
    int status = 0;
    const std::type_info* type = abi::__cxa_current_exception_type();
    char* name = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
    const std::string text = name && status == 0 ? name : (type ? type->name() : "unknown");
    std::free(name);
    return std::make_exception_ptr(std::runtime_error("Unhandled: " + text));
  }
}

}  // namespace

int Program::Main(int argc, char** argv) {
  HookLastResort();
  // A failure of the event loop was reported where it happened; rethrown here, it only ends
  // the program, with the line that says where that report went.
  std::optional<std::string> reportLine;
  try {
    App app(argc, argv);
    app.Initialize();
    app.OnFrameworkInitializationCompleted();
    const int exitCode = App::exec();
    reportLine = app.DispatcherReportLine();
    app.RethrowDispatcherFailure();
    return exitCode;
  } catch (...) {
    ReportFatal(std::cerr, AsStdException(std::current_exception()), reportLine);
    return 1;
  }
}

void Program::ReportFatal(std::ostream& err, std::exception_ptr error, const std::optional<std::string>& reportLine) {
  try {
    const std::string line = reportLine ? *reportLine : WriteCrashLine("Main", error);
    err << "Fatal error:\n" << CrashReportFiles::MessageOf(error) << "\n" << line << "\n";
    err.flush();
  } catch (...) {
    // Even printing failed; the exit code still tells the caller.
  }
}

std::string Program::WriteCrashLine(std::string_view origin, std::exception_ptr error) {
  try {
    return "Crash report: " + WriteCrash(origin, error);
  } catch (const std::exception& e) {
    return std::string("The crash report could not be written: ") + e.what();
  } catch (...) {
    return "The crash report could not be written.";
  }
}

void Program::HookLastResort() {
  std::set_terminate([] {
    try {
      if (const std::exception_ptr error = std::current_exception()) {
        WriteCrash("AppDomain.UnhandledException", error);
      }
    } catch (...) {
      // The process is ending anyway; a report that cannot be written is dropped.
    }
    std::abort();
  });
}

std::string Program::WriteCrash(std::string_view origin, std::exception_ptr error) {
  const std::string folder = CrashFolder();
  DurableFiles::EnsureDirectories(folder);
  // One reading of the clock names the file and fills its "UTC: " line.
  const std::int64_t now = UtcTicks::Now();
  const std::string path =
      UserDataFolders::Join(folder, CrashReportFiles::FileName(kReportPrefix, now));
  CrashReportFiles::WriteNew(path, FormatReport(now, origin, DescribeException(error)));
  CrashReportFiles::TryCleanup(folder, kReportPrefix, kKeepReports, kMaxReportAgeDays);
  return path;
}

std::string Program::CrashFolder() {
  std::string base = UserDataFolders::LocalData();
  if (AsciiText::IsBlank(base)) base = UserDataFolders::ExecutableFolder();
  return UserDataFolders::Join(base, "kovra/crash");
}

std::string Program::DescribeException(std::exception_ptr error) {
  return CrashReportFiles::DescribeFailure(AsStdException(error));
}

std::string Program::FormatReport(std::int64_t ticks, std::string_view origin,
                                  std::string_view exceptionText) {
  // The failure text ends with its own line feed, which ends the report.
  return fmt::format("Kovra Crash\nUTC: {}\nOrigin: {}\nOS: {}\nProcess: {}\n\n{}",
                     UtcTicks::FormatRoundTrip(ticks), origin, CrashReportFiles::OsDescription(),
                     CrashReportFiles::ProcessArchitecture(), exceptionText);
}

}  // namespace kovra::gui
