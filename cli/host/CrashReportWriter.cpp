#include "cli/host/CrashReportWriter.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "cli/host/CliVersion.h"
#include "core/common/AsciiText.h"
#include "core/common/CrashReportFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code error;
  const auto exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

std::string StackOfThisThread() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; symbols && i < count; ++i) text += fmt::format("   at {}\n", symbols.get()[i]);
  return text;
}

[[noreturn]] void OnTerminate() {
  std::exception_ptr failure = std::current_exception();
  const bool onMainThread = ::getpid() == ::gettid();
  const std::string_view origin =
      onMainThread ? "std::terminate" : "std::terminate (worker thread)";
  std::string lines = "Fatal error:\n";
  try {
    if (!failure) {
      failure = std::make_exception_ptr(
          std::runtime_error("Unhandled: std::terminate was called without an active exception."));
    }
    lines += CrashReportFiles::MessageOf(failure) + "\n";
    const std::string stack = StackOfThisThread();
    std::string path;
    try {
      path = CrashReportWriter::Write(origin, failure, stack);
      lines += "Crash report: " + path + "\n";
    } catch (const std::exception& e) {
      lines += fmt::format("The crash report could not be written: {}\n", e.what());
    }
  } catch (...) {
  }
  // Plain write(2): the C++ streams may be in any state when terminate runs.
  std::string_view rest = lines;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::_Exit(99);
}

}  // namespace

std::string CrashReportWriter::CrashFolder() {
  std::string base;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && !AsciiText::IsBlank(dataHome)) {
    base = dataHome;
  } else if (home && !AsciiText::IsBlank(home)) {
    base = (fs::path(home) / ".local" / "share").string();
  } else {
    base = ExecutableFolder();
  }
  return (fs::path(base) / "kovra" / "crash").string();
}

std::string CrashReportWriter::Write(std::string_view origin, const std::exception_ptr& failure,
                                     std::string_view stack) {
  const std::string folder = CrashFolder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw IoError(fmt::format("Could not create the crash folder '{}': {}.", folder,
                              error.message()));
  }

  const std::int64_t now = UtcTicks::Now();
  const std::string name = CrashReportFiles::FileName(kFilePrefix, now);
  const std::string path = (fs::path(folder) / name).string();

  std::string content;
  content.reserve(2048);
  content += fmt::format("Kovra Crash ({})\n", CliVersion::Text());
  content += fmt::format("UTC: {}\n", UtcTicks::FormatRoundTrip(now));
  content += fmt::format("Origin: {}\n", origin);
  content += fmt::format("OS: {}\n", CrashReportFiles::OsDescription());
  content += fmt::format("Process: {}\n", CrashReportFiles::ProcessArchitecture());
  content += "\n";
  content += CrashReportFiles::DescribeFailure(failure);
  if (!stack.empty()) content += fmt::format("Stack:\n{}", stack);
  content += "\n";

  CrashReportFiles::WriteNew(path, content);
  CrashReportFiles::TryCleanup(folder, kFilePrefix, kKeepCount, kMaxAgeDays);
  return path;
}

void CrashReportWriter::InstallTerminateHandler() { std::set_terminate(&OnTerminate); }

}  // namespace kovra
