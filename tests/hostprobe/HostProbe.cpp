// A stand-in for the kovra program that runs the real host with commands made for the tests: one
// that waits for cancellation, ones that fail in different ways, and a recorder that reports what
// the host handed to it; also the real verify and validate commands. With
// KOVRA_PROBE_THREAD_STARTS set to N, every thread start after the N-th fails as when the system
// has no thread left. It is built for the tests only and never part of kovra.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "cli/commands/ValidateCommand.h"
#include "cli/commands/VerifyCommand.h"
#include "cli/host/CliHost.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

class ProbeCommand : public ICliCommand {
 public:
  ProbeCommand(std::string name, bool needsLock) : name_(std::move(name)), needsLock_(needsLock) {}
  std::string_view Name() const override { return name_; }
  std::string_view Summary() const override { return "A command of the host tests."; }
  std::string_view Usage() const override { return "Usage:\n    probe"; }
  bool NeedsRepositoryLock() const override { return needsLock_; }

 private:
  std::string name_;
  bool needsLock_;
};

// Prints "ready" once it runs, then waits until the run is canceled.
class WaitCommand final : public ProbeCommand {
 public:
  WaitCommand() : ProbeCommand("wait", true) {}
  int Run(const std::vector<std::string>&, std::stop_token stop) override {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
    ThrowIfCancellationRequested(stop);
    return 0;
  }
};

class RunCommand final : public ProbeCommand {
 public:
  RunCommand(std::string name, bool needsLock) : ProbeCommand(std::move(name), needsLock) {}
  int Run(const std::vector<std::string>& args, std::stop_token) override {
    fmt::print("ran {} with {} argument(s)\n", Name(), args.size());
    return args.empty() ? 0 : std::stoi(args[0]);
  }
};

class ThrowCommand final : public ProbeCommand {
 public:
  ThrowCommand() : ProbeCommand("throw", true) {}
  int Run(const std::vector<std::string>&, std::stop_token) override {
    throw InvalidDataError("The probe command failed on purpose.");
  }
};

class ThreadThrowCommand final : public ProbeCommand {
 public:
  ThreadThrowCommand() : ProbeCommand("thread-throw", true) {}
  int Run(const std::vector<std::string>&, std::stop_token) override {
    std::thread([] { throw std::runtime_error("A worker thread failed on purpose."); }).join();
    return 0;
  }
};

// Prints what the host recorded and whether the repository lock was already free again.
class PrintingRecorder final : public ICliRunRecorder {
 public:
  void TryRecord(const CliRunRecord& run) noexcept override {
    const std::string lockPath = KovraPaths::GetLockPath(run.workspaceRoot);
    // Non-blocking: the lock tests plant a FIFO there, whose open would wait for a writer.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool lockFree = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    fmt::print("recorded exit={} result={} error={} args={} lock={} ordered={}\n", run.exitCode,
               run.result, run.errorMessage.value_or("<none>"), run.args.size(),
               lockFree ? "free" : "held", run.startTicks <= run.endTicks ? "yes" : "no");
  }
};

CliCommandTable CreateProbeCommands() {
  CliCommandTable commands;
  commands.push_back(std::make_unique<WaitCommand>());
  commands.push_back(std::make_unique<RunCommand>("run", true));
  commands.push_back(std::make_unique<RunCommand>("nolock", false));
  commands.push_back(std::make_unique<ThrowCommand>());
  commands.push_back(std::make_unique<ThreadThrowCommand>());
  commands.push_back(std::make_unique<VerifyCommand>());
  commands.push_back(std::make_unique<ValidateCommand>());
  return commands;
}

}  // namespace
}  // namespace kovra

int main(int argc, char** argv) {
  std::optional<kovra::WorkerGroup::StartFailureForTesting> failingStarts;
  if (const char* starts = std::getenv("KOVRA_PROBE_THREAD_STARTS")) {
    failingStarts.emplace(std::atoi(starts));
  }
  kovra::PrintingRecorder recorder;
  return kovra::CliHost::Main(std::vector<std::string>(argv + 1, argv + argc),
                              &kovra::CreateProbeCommands, &recorder);
}
