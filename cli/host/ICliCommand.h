#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// One command of `kovra`. The host creates one instance per process run, looks it up by `Name` or
// `Aliases` (ASCII case ignored), takes the repository lock when `NeedsRepositoryLock` says so and
// calls `Run` once on the main thread.
//
// `Run` receives the arguments after the command word (possibly none) and the run's cancellation
// token (Ctrl+C or a cancel line on standard input). A command reads its options through a
// CliOptionTable, catches its own failures and ends them through CliFailureReport, which writes
// the lines and takes the code from CliExitCodeClassifier. An OperationCanceledError that
// escapes becomes exit 130 with "Canceled."; any other escaping exception is fatal (crash
// report, exit 99).
class ICliCommand {
 public:
  virtual ~ICliCommand() = default;

  // The command word.
  virtual std::string_view Name() const = 0;
  // Further words; every command of kovra returns NoAliases().
  virtual const std::vector<std::string>& Aliases() const { return NoAliases(); }
  // One line, printed in the global usage and first in the command's help.
  virtual std::string_view Summary() const = 0;
  // The multi-line usage text, printed unchanged after the summary and an empty line.
  virtual std::string_view Usage() const = 0;
  // Only commands that must run without a repository (init, version, activity) return false.
  virtual bool NeedsRepositoryLock() const { return true; }
  // True when a run with `args` (those after the command word) only reads the repository: the
  // host then takes the lock without recording its holder in the lock file.
  virtual bool OnlyReads(const std::vector<std::string>& args) const {
    (void)args;
    return false;
  }

  // How far past each request the C library grows a heap of this run (M_TOP_PAD); 0 keeps its
  // default. The host sets it before it starts a thread of its own: a thread's heap takes the
  // pad when it is made, and a thread that ends early hands its heap to the next one started.
  virtual std::size_t HeapPad() const { return 0; }
  // The pad of a command whose threads fill large tables quickly. glibc grows a thread's heap a
  // page at a time otherwise: one mprotect each, and each takes the lock of the address space
  // that every thread's page faults wait on. Pages never touched cost no memory; what the pad
  // keeps from being given back is held until the command ends, some megabytes, so the
  // commands that run long and keep much keep the default.
  static constexpr std::size_t kPaddedHeap = std::size_t{64} << 20;

  virtual int Run(const std::vector<std::string>& args, std::stop_token stop) = 0;

  // The shared empty alias list.
  static const std::vector<std::string>& NoAliases() {
    static const std::vector<std::string> none;
    return none;
  }
};

// The command table: lookup walks it in order, the first match wins.
using CliCommandTable = std::vector<std::unique_ptr<ICliCommand>>;

}  // namespace kovra
