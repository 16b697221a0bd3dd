#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace kovra {

// Writes the text reports of failures that escaped every command-level handler into the per-user
// crash folder ($XDG_DATA_HOME/kovra/crash, else ~/.local/share/kovra/crash) and keeps that folder
// small: each write keeps the newest 50 "crash-cli-*.txt" files and deletes those older than 30
// days. Other files in the folder (the desktop program's reports) are never touched. Thread-safe:
// report names carry a random GUID, and a failed deletion during trimming is ignored.
class CrashReportWriter {
 public:
  static constexpr std::string_view kFilePrefix = "crash-cli-";
  static constexpr int kKeepCount = 50;
  static constexpr int kMaxAgeDays = 30;

  // Writes one report (with `stack`, when given, after the failure) and trims the folder; gives
  // the report's path. Throws IoError when the folder cannot be created or the file cannot be
  // written.
  static std::string Write(std::string_view origin, const std::exception_ptr& failure,
                           std::string_view stack = {});
  static std::string CrashFolder();
  // Makes std::terminate (an exception escaping a thread, a destructor or noexcept code) write a
  // report, print the fatal lines on standard error and end the process with exit code 99, also
  // when the report cannot be written.
  static void InstallTerminateHandler();
};

}  // namespace kovra
