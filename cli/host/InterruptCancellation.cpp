#include "cli/host/InterruptCancellation.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

constexpr char kInterrupt = 'i';
constexpr char kQuit = 'q';

std::atomic<int> signalPipe{-1};

void OnInterrupt(int) {
  const int savedErrno = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &kInterrupt, 1);
  }
  errno = savedErrno;
}

}  // namespace

InterruptCancellation::InterruptCancellation(std::stop_source source) : source_(std::move(source)) {
  int fds[2];
  // Non-blocking write end: a burst of presses must never block the handler.
  if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
    throw IoError(fmt::format("Could not create the pipe for Ctrl+C handling: {}.",
                              std::strerror(errno)));
  }
  pipeRead_ = fds[0];
  pipeWrite_ = fds[1];
  try {
    // It ends at the quit byte of the destructor, not at the group's stop.
    reader_.Start([this](std::stop_token) {
      char byte = 0;
      for (;;) {
        const ssize_t n = ::read(pipeRead_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kQuit) return;
        source_.request_stop();
      }
    });
  } catch (...) {
    ::close(pipeRead_);
    ::close(pipeWrite_);
    throw;
  }
  signalPipe.store(pipeWrite_);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
}

InterruptCancellation::~InterruptCancellation() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  signalPipe.store(-1);
  while (::write(pipeWrite_, &kQuit, 1) < 0) {
    if (errno == EINTR || errno == EAGAIN) continue;
    // The quit byte cannot be written at all: the reader then reads the pipe's end instead, which
    // ends it just as well, so the join below never waits for a byte that did not come.
    ::close(pipeWrite_);
    pipeWrite_ = -1;
    break;
  }
  reader_.Join();
  ::close(pipeRead_);
  if (pipeWrite_ >= 0) ::close(pipeWrite_);
}

}  // namespace kovra
