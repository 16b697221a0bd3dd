/*
 * Writes a text report about a fatal failure into a crash folder and prunes old reports. Once
 * InstallTerminateHandler has run, std::terminate leads to OnTerminate, which takes the active
 * exception and the stack, has Write store them, prints the outcome on standard error and exits
 * with code 99. Write builds the whole content before it opens the file and calls TryCleanup only
 * after closing it, so a failed cleanup cannot cost the new report. MessageOf gives the short line
 * for the terminal, DescribeFailure the chain of nested causes for the file.
 */
#include "cli/CrashReportWriter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/CliVersion.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

std::string Demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, so it is released with free; if it fails, the raw
  // name is returned.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : name;
}

std::string OsDescription() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return fmt::format("{} {} {}", names.sysname, names.release, names.version);
}

std::string ProcessArchitecture() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  utsname names{};
  return uname(&names) == 0 ? AsciiText::ToLower(names.machine) : "unknown";
#endif
}

// Last choice of CrashFolder; when the link cannot be read, "." makes it the current directory.
std::string ExecutableFolder() {
  std::error_code error;
  const auto exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal interrupted the call before a byte went out, so the same bytes are tried again.
      if (errno == EINTR) continue;
      throw IoError(fmt::format("Could not write the crash report '{}': {}.", path,
                                std::strerror(errno)));
    }
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string StackOfThisThread() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // The array and its strings are one malloc'ed block, so one free is enough. The result is null
  // when memory runs out, and the loop below then adds no frames.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; symbols && i < count; ++i) text += fmt::format("   at {}\n", symbols.get()[i]);
  return text;
}

[[noreturn]] void OnTerminate() {
  std::exception_ptr failure = std::current_exception();
  // On Linux the main thread's id equals the process id.
  const bool onMainThread = ::getpid() == ::gettid();
  const std::string_view origin =
      onMainThread ? "std::terminate" : "std::terminate (worker thread)";
  // Declared outside the try and filled step by step, so that lines gathered before an exception
  // are still printed.
  std::string lines = "Fatal error:\n";
  try {
    if (!failure) {
      // terminate can run with no exception in flight, for example when a joinable std::thread is
      // destroyed. This made-up failure gives the report a message in that case.
      failure = std::make_exception_ptr(
          std::runtime_error("Unhandled: std::terminate was called without an active exception."));
    }
    lines += CrashReportWriter::MessageOf(failure) + "\n";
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
    // Nothing is left to report a failure to here, so an error just ends the output.
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // _Exit skips atexit handlers and static destructors, which could hang or fail in a process in
  // this state.
  std::_Exit(99);
}

}  // namespace

// Blank variables count as unset. With only HOME=/home/user set, the result is
// /home/user/.local/share/kovra/crash; the folder is not created here.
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

std::string CrashReportWriter::MessageOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // A thrown value outside std::exception has no what(), so its type is reported instead: throw
    // 42 gives "An exception of type int was thrown."
    const auto* type = abi::__cxa_current_exception_type();
    return fmt::format("An exception of type {} was thrown.",
                       type ? Demangle(type->name()) : "unknown");
  }
  return "No failure was given.";
}

std::string CrashReportWriter::DescribeFailure(const std::exception_ptr& failure) {
  std::string text;
  std::exception_ptr current = failure;
  // Each turn rethrows one failure to read it, then moves on to the one nested in it. An A that
  // wraps a B gives the A line and then " ---> B: ...". At most 16 levels are written, which
  // bounds the report.
  for (int depth = 0; current && depth < 16; ++depth) {
    std::exception_ptr inner;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text += fmt::format("{}{}: {}\n", depth == 0 ? "" : " ---> ", Demangle(typeid(e).name()),
                          e.what());
      // Only exceptions that derive from std::nested_exception, as those from
      // std::throw_with_nested do, carry a cause; otherwise inner stays null and the loop ends.
      if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
        inner = nested->nested_ptr();
      }
    } catch (...) {
      text += (depth == 0 ? "" : " ---> ") + MessageOf(current) + "\n";
    }
    current = inner;
  }
  return text;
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

  // One clock reading serves both the file name and the UTC line, so the two agree.
  const std::int64_t now = UtcTicks::Now();
  const UtcDateTime t = UtcTicks::ToDateTime(now);
  // Zero-padded parts make names sort by time, and the GUID keeps reports of the same millisecond
  // apart.
  const std::string name = fmt::format(
      "{}{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}-{}.txt", kFilePrefix, t.year, t.month, t.day,
      t.hour, t.minute, t.second, t.fractionTicks / UtcTicks::kTicksPerMillisecond,
      KovraUuid::NewGuidHex());
  const std::string path = (fs::path(folder) / name).string();

  std::string content;
  content.reserve(2048);
  content += fmt::format("Kovra Crash ({})\n", CliVersion::Text());
  content += fmt::format("UTC: {}\n", UtcTicks::FormatRoundTrip(now));
  content += fmt::format("Origin: {}\n", origin);
  content += fmt::format("OS: {}\n", OsDescription());
  content += fmt::format("Process: {}\n", ProcessArchitecture());
  content += "\n";
  content += DescribeFailure(failure);
  if (!stack.empty()) content += fmt::format("Stack:\n{}", stack);
  content += "\n";

  // Mode 0600 limits access to the owner, and O_NOFOLLOW makes the open fail if the name is a
  // symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw IoError(fmt::format("Could not create the crash report '{}': {}.", path,
                              std::strerror(errno)));
  }
  try {
    WriteAll(fd, content, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  TryCleanup(folder, kFilePrefix, kKeepCount, kMaxAgeDays);
  return path;
}

void CrashReportWriter::TryCleanup(const std::string& folder, std::string_view prefix, int keep,
                                   int maxAgeDays) noexcept {
  try {
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24) * maxAgeDays;
    // Lists only regular files that have the prefix and end in ".txt", so other files in the
    // folder are left alone. The length test also keeps the start position of compare from going
    // below zero.
    const auto listReports = [&] {
      std::vector<std::pair<fs::file_time_type, fs::path>> reports;
      std::error_code error;
      for (fs::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!AsciiText::StartsWith(name, prefix) || name.size() < prefix.size() + 4 ||
            name.compare(name.size() - 4, 4, ".txt") != 0) {
          continue;
        }
        std::error_code statError;
        if (!it->is_regular_file(statError)) continue;
        auto written = fs::last_write_time(it->path(), statError);
        // A file whose time cannot be read counts as the oldest, so it is removed first.
        if (statError) written = fs::file_time_type::min();
        reports.emplace_back(written, it->path());
      }
      return reports;
    };

    std::error_code ignored;
    for (const auto& [written, path] : listReports()) {
      if (written < cutoff) fs::remove(path, ignored);
    }
    // Listed again, because the pass by age may have removed some. The second pass goes by count:
    // with keep 20 and 23 reports left, the three oldest go.
    auto reports = listReports();
    // A negative keep would become a huge size in the cast, so it is read as 0.
    if (reports.size() <= static_cast<std::size_t>(std::max(keep, 0))) return;
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < reports.size(); ++i) {
      fs::remove(reports[i].second, ignored);
    }
  } catch (...) {
  }
}

void CrashReportWriter::InstallTerminateHandler() { std::set_terminate(&OnTerminate); }

}  // namespace kovra
