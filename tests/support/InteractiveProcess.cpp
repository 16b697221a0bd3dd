#include "support/InteractiveProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace kovra::test {

InteractiveProcess::InteractiveProcess(const std::vector<std::string>& argv,
                                       const ProcessOptions& options) {
  // The child must see SIGINT with its default disposition, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  try {
    child_ = PipedChild::Spawn(argv, options, true, &attributes);
  } catch (...) {
    posix_spawnattr_destroy(&attributes);
    throw;
  }
  posix_spawnattr_destroy(&attributes);
}

InteractiveProcess::~InteractiveProcess() {
  if (!reaped_) {
    kill(child_.pid, SIGKILL);
    int status = 0;
    waitpid(child_.pid, &status, 0);
  }
  for (int fd : {child_.in, child_.out, child_.err}) {
    if (fd >= 0) close(fd);
  }
}

std::string InteractiveProcess::ReadLine() {
  for (;;) {
    const auto newline = pendingOut_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pendingOut_.substr(0, newline);
      pendingOut_.erase(0, newline + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = read(child_.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::exchange(pendingOut_, std::string());
    pendingOut_.append(buffer, static_cast<std::size_t>(n));
  }
}

void InteractiveProcess::WriteInput(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(child_.in, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write to the child failed");
    written += static_cast<std::size_t>(n);
  }
}

void InteractiveProcess::CloseInput() {
  if (child_.in >= 0) close(child_.in);
  child_.in = -1;
}

void InteractiveProcess::Signal(int signalNumber) { kill(child_.pid, signalNumber); }

ProcessResult InteractiveProcess::Wait() {
  CloseInput();
  ProcessResult result;
  result.out = std::exchange(pendingOut_, std::string());
  child_.Drain("", result);
  result.exitCode = child_.WaitForExitCode();
  reaped_ = true;
  return result;
}

}  // namespace kovra::test
