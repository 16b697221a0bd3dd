#include "core/common/CrashReportFiles.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraUuid.h"
#include "core/common/TypeNames.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

void WriteAll(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(fmt::format("Could not write the crash report '{}': {}.", path,
                                std::strerror(errno)));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string CrashReportFiles::FileName(std::string_view prefix, std::int64_t ticks) {
  const UtcDateTime t = UtcTicks::ToDateTime(ticks);
  return fmt::format("{}{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}-{}.txt", prefix, t.year, t.month,
                     t.day, t.hour, t.minute, t.second,
                     t.fractionTicks / UtcTicks::kTicksPerMillisecond, KovraUuid::NewGuidHex());
}

void CrashReportFiles::WriteNew(const std::string& path, std::string_view content) {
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
  if (::close(fd) != 0) {
    throw IoError(fmt::format("Could not write the crash report '{}': {}.", path,
                              std::strerror(errno)));
  }
}

std::string CrashReportFiles::OsDescription() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return fmt::format("{} {} {}", names.sysname, names.release, names.version);
}

std::string CrashReportFiles::ProcessArchitecture() {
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

std::string CrashReportFiles::MessageOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const auto* type = abi::__cxa_current_exception_type();
    return fmt::format("An exception of type {} was thrown.",
                       type ? TypeNames::Demangle(*type) : "unknown");
  }
  return "No failure was given.";
}

std::string CrashReportFiles::DescribeFailure(const std::exception_ptr& failure) {
  std::string text;
  std::exception_ptr current = failure;
  for (int depth = 0; current && depth < 16; ++depth) {
    std::exception_ptr inner;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text += fmt::format("{}{}: {}\n", depth == 0 ? "" : " ---> ", TypeNames::Demangle(typeid(e)),
                          e.what());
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

void CrashReportFiles::TryCleanup(const std::string& folder, std::string_view prefix, int keep,
                                   int maxAgeDays) noexcept {
  try {
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24) * maxAgeDays;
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
        if (statError) written = fs::file_time_type::min();
        reports.emplace_back(written, it->path());
      }
      return reports;
    };

    std::error_code ignored;
    for (const auto& [written, path] : listReports()) {
      if (written < cutoff) fs::remove(path, ignored);
    }
    auto reports = listReports();
    if (reports.size() <= static_cast<std::size_t>(std::max(keep, 0))) return;
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < reports.size(); ++i) {
      fs::remove(reports[i].second, ignored);
    }
  } catch (...) {
  }
}

}  // namespace kovra
