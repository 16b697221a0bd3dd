#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace kovra {

// The parts both programs' crash reports share: the report name, the failure text, the system
// lines, writing a report file and keeping the crash folder small. Each program keeps its own
// name prefix ("crash-cli-", "crash-gui-") and touches only its own files. Stateless; any thread
// (report names carry a random id; a deletion another clean-up won is skipped).
class CrashReportFiles {
 public:
  // prefix + "yyyyMMdd-HHmmss-fff-" (UTC of `ticks`) + 32 random hex digits + ".txt".
  static std::string FileName(std::string_view prefix, std::int64_t ticks);
  // Creates (or truncates) `path` without following a link, mode 0600, and writes `content`.
  // Throws IoError naming the path.
  static void WriteNew(const std::string& path, std::string_view content);
  // Deletes the regular files prefix*.txt directly in `folder` whose last write is older than
  // `maxAgeDays`, then all but the `keep` newest (an unreadable time counts as the oldest).
  // Never throws.
  static void TryCleanup(const std::string& folder, std::string_view prefix, int keep,
                         int maxAgeDays) noexcept;
  // The failure's type, message and nested failures, one per line.
  static std::string DescribeFailure(const std::exception_ptr& failure);
  // The message alone, for the "Fatal error:" lines.
  static std::string MessageOf(const std::exception_ptr& failure);
  // The system's name and version, as uname(2) reports them.
  static std::string OsDescription();
  // "x64", "arm64", ...: the architecture the program was built for.
  static std::string ProcessArchitecture();
};

}  // namespace kovra
