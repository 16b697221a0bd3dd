#include "cli/host/CliHost.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "cli/host/CliExitCodeClassifier.h"
#include "cli/host/CliVersion.h"
#include "cli/host/CrashReportWriter.h"
#include "cli/host/InterruptCancellation.h"
#include "cli/host/RepositoryLock.h"
#include "cli/host/StdinCancelWatcher.h"
#include "core/common/AsciiText.h"
#include "core/common/CrashReportFiles.h"
#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/UtcTicks.h"
#include "core/common/WorkerGroup.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/recovery/InterruptedRunRecoveries.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

void WriteOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void WriteErr(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// A run started with a standard descriptor closed would otherwise hand that number to the first
// file it opens (the lock file, a database), and output meant for the terminal would land there.
void ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// Output the caller never received is a failed run, whatever the command returned: a script
// reading `kovra history --json` from a full disk must not take silence for an empty history.
// Every write goes through the C stream (std::cout is synchronised with it), whose error flag
// stays set once any write failed.
std::optional<std::string> CheckStandardOutput() {
  const bool flushFailed = std::fflush(stdout) != 0;
  const int error = errno;
  if (!flushFailed && !std::ferror(stdout) && std::cout.good()) return std::nullopt;
  return flushFailed ? fmt::format("Error: Could not write to standard output: {}.",
                                   std::strerror(error))
                     : std::string("Error: Could not write to standard output.");
}

// A full or read-only file system (or a used-up quota) stops a run wherever it writes: a note, a
// spill file, a database page, a line on standard error. That is the machine's state, not a fault
// of the program, so it ends as an ordinary error whatever threw it. Several failures of one
// operation count only when every one of them is of that kind.
bool IsStorageRefused(const std::exception& failure) {
  if (dynamic_cast<const StorageRefusedError*>(&failure) != nullptr) return true;
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    const int value = system->code().value();
    return (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) &&
           (value == ENOSPC || value == EDQUOT || value == EROFS);
  }
  if (const auto* sqlite = dynamic_cast<const SqliteError*>(&failure)) {
    return (sqlite->Code() & 0xff) == SQLITE_FULL;
  }
  const auto* aggregate = dynamic_cast<const AggregateError*>(&failure);
  if (aggregate == nullptr || aggregate->Errors().empty()) return false;
  for (const auto& inner : aggregate->Errors()) {
    try {
      std::rethrow_exception(inner);
    } catch (const std::exception& e) {
      if (!IsStorageRefused(e)) return false;
    } catch (...) {
      return false;
    }
  }
  return true;
}

// Applies the heap pad the command named first in `args` asks for.
void PadHeaps(const std::vector<std::string>& args, const CliCommandTable& commands) {
  if (args.empty()) return;
  const ICliCommand* command = CliHost::ResolveCommand(commands, args[0]);
  if (command == nullptr || command->HeapPad() == 0) return;
  ::mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(command->HeapPad(), INT_MAX)));
}

std::optional<std::string> TryFindRepoRoot() noexcept {
  try {
    return CliHost::FindRepoRoot();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int CliHost::Main(const std::vector<std::string>& args, const CommandFactory& createCommands,
                  ICliRunRecorder* recorder) {
  const std::int64_t startTicks = UtcTicks::Now();
  int exitCode = CliExitCodeClassifier::kFatal;
  std::string result = "fatal";
  std::optional<std::string> errorMessage;
  std::stop_source cancellation;
  // Both live until Main returns, so that Ctrl+C during the recording cancels instead of killing.
  std::optional<InterruptCancellation> interrupt;
  // Destroyed before `interrupt`: it wakes and joins its thread.
  std::unique_ptr<StdinCancelWatcher> watcher;
  const auto failPlainly = [&](const std::exception& e) {
    WriteErr(fmt::format("Error: {}\n", e.what()));
    exitCode = CliExitCodeClassifier::kFailure;
    result = "failed";
    errorMessage = e.what();
  };

  try {
    ReopenClosedStandardDescriptors();
    CrashReportWriter::InstallTerminateHandler();

    const CliCommandTable commands = createCommands();
    PadHeaps(args, commands);
    try {
      interrupt.emplace(cancellation);
      if (StdinCancelWatcher::Applies(STDIN_FILENO)) {
        watcher = StdinCancelWatcher::Start(STDIN_FILENO, cancellation);
      }
      exitCode = Dispatch(args, commands, cancellation.get_token());
      result = ClassifyActivityResult(exitCode);
    } catch (const RepositoryLockHeldError& e) {
      WriteErr(std::string(e.what()) + "\n");
      exitCode = CliExitCodeClassifier::kLocked;
      result = "failed";
      errorMessage = e.what();
    } catch (const RepositoryLockFileError& e) {
      failPlainly(e);
    } catch (const UnsupportedSchemaError& e) {
      // A database of a newer kovra, refused untouched: an ordinary error, not a crash.
      failPlainly(e);
    } catch (const ThreadStartError& e) {
      // The system had no thread to give (a watcher's or a pipeline's): the run could not go on,
      // which is no fault of the program. The lock, if it was taken, is free again by now.
      failPlainly(e);
    } catch (const RefusedFileError& e) {
      // A link, FIFO or oversized file where kovra keeps a small file of its own: the command
      // stopped before reading it, which is the user's to mend, not a fault of the program.
      failPlainly(e);
    } catch (const RepositoryDamageError& e) {
      // The same for a link or special file where kovra keeps its folders and databases.
      failPlainly(e);
    } catch (const AccessDeniedError& e) {
      // A repository this user may read but not write: a writing command stops at its first
      // write, which is the machine's state, as on read-only media.
      failPlainly(e);
    } catch (const OperationCanceledError&) {
      WriteErr("Canceled.\n");
      exitCode = CliExitCodeClassifier::kCanceled;
      result = "canceled";
      errorMessage = "Canceled.";
    } catch (const std::exception& e) {
      if (!IsStorageRefused(e)) throw;
      failPlainly(e);
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    exitCode = CliExitCodeClassifier::kFatal;
    result = "fatal";
    try {
      errorMessage = CrashReportFiles::MessageOf(failure);
      std::string reportLine;
      try {
        reportLine = "Crash report: " + CrashReportWriter::Write("main.catch", failure);
      } catch (const std::exception& e) {
        reportLine = fmt::format("The crash report could not be written: {}", e.what());
      }
      WriteErr(fmt::format("Fatal error:\n{}\n{}\n", *errorMessage, reportLine));
    } catch (...) {
      // Even printing failed; the exit code still tells the caller.
    }
  }
  if (const auto outputFailure = CheckStandardOutput()) {
    WriteErr(*outputFailure + "\n");
    if (exitCode == CliExitCodeClassifier::kSuccess) {
      exitCode = CliExitCodeClassifier::kFailure;
      result = ClassifyActivityResult(exitCode);
      errorMessage = *outputFailure;
    }
  }

  if (recorder) {
    const std::int64_t endTicks = UtcTicks::Now();
    if (const auto root = TryFindRepoRoot()) {
      try {
        recorder->TryRecord(CliRunRecord{*root, args, startTicks, endTicks, exitCode, result,
                                         errorMessage});
      } catch (...) {
        // A recorder must not throw; if one does, the run's outcome still stands.
      }
    }
  }
  // Wakes a standard-input watcher that still waits, so it ends instead of reading on.
  cancellation.request_stop();
  return exitCode;
}

int CliHost::Dispatch(const std::vector<std::string>& args, const CliCommandTable& commands,
                      std::stop_token stop) {
  if (args.empty()) {
    WriteOut(FormatGlobalUsage(commands));
    return CliExitCodeClassifier::kSuccess;
  }
  if (AsciiText::EqualsIgnoreCase(args[0], "help")) {
    if (args.size() == 1) {
      WriteOut(FormatGlobalUsage(commands));
      return CliExitCodeClassifier::kSuccess;
    }
    if (const ICliCommand* command = ResolveCommand(commands, args[1])) {
      WriteOut(FormatCommandHelp(*command));
      return CliExitCodeClassifier::kSuccess;
    }
    WriteErr("Unknown command: " + args[1] + "\n");
    WriteOut(FormatGlobalUsage(commands));
    return CliExitCodeClassifier::kUsage;
  }
  if (IsHelp(args[0])) {
    WriteOut(FormatGlobalUsage(commands));
    return CliExitCodeClassifier::kSuccess;
  }

  ICliCommand* command = ResolveCommand(commands, args[0]);
  if (!command) {
    WriteErr("Unknown command: " + args[0] + "\n");
    WriteOut(FormatGlobalUsage(commands));
    return CliExitCodeClassifier::kUsage;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (!rest.empty() && IsHelp(rest[0])) {
    WriteOut(FormatCommandHelp(*command));
    return CliExitCodeClassifier::kSuccess;
  }

  RepositoryLock lock;
  if (command->NeedsRepositoryLock()) {
    if (const auto root = FindRepoRoot()) {
      const bool onlyReads = command->OnlyReads(rest);
      lock = RepositoryLock::Acquire(
          *root, onlyReads ? RepositoryLock::Access::Read : RepositoryLock::Access::Write);
      InterruptedRunRecoveries::Run(*root, onlyReads, stop,
                                    [](const std::string& line) { WriteErr(line + "\n"); });
    }
  }
  return command->Run(rest, stop);
}

ICliCommand* CliHost::ResolveCommand(const CliCommandTable& commands, std::string_view word) {
  for (const auto& command : commands) {
    if (AsciiText::EqualsIgnoreCase(command->Name(), word)) return command.get();
    for (const auto& alias : command->Aliases()) {
      if (AsciiText::EqualsIgnoreCase(alias, word)) return command.get();
    }
  }
  return nullptr;
}

bool CliHost::IsHelp(std::string_view word) {
  return word == "-h" || word == "--help" || word == "help";
}

std::string CliHost::FormatGlobalUsage(const CliCommandTable& commands) {
  std::vector<const ICliCommand*> sorted;
  for (const auto& command : commands) sorted.push_back(command.get());
  // Ordinal ignoring case folds to upper case, which puts "_" after the letters.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ICliCommand* a, const ICliCommand* b) {
    return AsciiText::ToUpper(a->Name()) < AsciiText::ToUpper(b->Name());
  });

  std::string text = fmt::format("Kovra CLI({})\n\nUsage:\n  kovra <command> [options]\n"
                                 "  kovra help <command>\n\nCommands:\n",
                                 CliVersion::Text());
  for (const ICliCommand* command : sorted) {
    std::string aliases;
    for (const auto& alias : command->Aliases()) {
      aliases += (aliases.empty() ? "" : ", ") + alias;
    }
    text += fmt::format("  {:<10} {}", command->Name(), command->Summary());
    if (!AsciiText::IsBlank(aliases)) text += fmt::format("  (aliases: {})", aliases);
    text += "\n";
  }
  text += "\nRun 'kovra <command> --help' for command-specific usage.\n";
  return text;
}

std::string CliHost::FormatCommandHelp(const ICliCommand& command) {
  return fmt::format("{}\n\n{}\n", command.Summary(), command.Usage());
}

std::optional<std::string> CliHost::FindRepoRoot() {
  std::error_code error;
  fs::path directory = fs::current_path(error);
  if (error) return std::nullopt;
  for (;;) {
    if (fs::is_directory(directory / ".kovra", error)) return directory.string();
    if (!directory.has_parent_path() || directory.parent_path() == directory) return std::nullopt;
    directory = directory.parent_path();
  }
}

std::string CliHost::ClassifyActivityResult(int exitCode) {
  switch (exitCode) {
    case CliExitCodeClassifier::kSuccess:
      return "success";
    case CliExitCodeClassifier::kCanceled:
      return "canceled";
    case CliExitCodeClassifier::kFatal:
      return "fatal";
    default:
      return "failed";
  }
}

}  // namespace kovra
