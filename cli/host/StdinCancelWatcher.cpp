#include "cli/host/StdinCancelWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"

namespace kovra {

// Shared by the watcher object and its thread.
struct StdinCancelWatcher::State {
  std::stop_source source;
  int fd = -1;
  int wakeRead = -1;
  int wakeWrite = -1;  // -1 once closed to wake the thread; guarded by wakeMutex
  std::mutex wakeMutex;
  std::mutex mutex;
  std::condition_variable endedChanged;
  bool ended = false;

  ~State() {
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }
};

namespace {

// No cancel line is this long; longer lines are skipped without being kept in memory.
constexpr std::size_t kMaxLine = 4096;

// Wakes the thread's poll with a byte on the wake pipe. A full pipe is readable already. When the
// byte cannot be written at all, the write end is closed instead: the read end then reports its
// end, which wakes the poll just as well, so the thread never waits for a wake that did not come.
void WakeStdinWatcher(StdinCancelWatcher::State& state) {
  std::lock_guard guard(state.wakeMutex);
  if (state.wakeWrite < 0) return;
  const char byte = 1;
  if (::write(state.wakeWrite, &byte, 1) == 1 || errno == EAGAIN) return;
  ::close(state.wakeWrite);
  state.wakeWrite = -1;
}

void Watch(const std::shared_ptr<StdinCancelWatcher::State>& state, std::stop_token ending) {
  // A stop requested elsewhere, or the watcher's end, wakes the poll below, so the thread does not
  // linger in a read.
  std::stop_callback wake(state->source.get_token(), [&state] { WakeStdinWatcher(*state); });
  std::stop_callback end(ending, [&state] { WakeStdinWatcher(*state); });

  std::string line;
  bool skippingLongLine = false;
  char buffer[4096];
  const auto takeLine = [&](std::string_view text) {
    const bool cancel = !skippingLongLine && StdinCancelWatcher::IsCancelLine(text);
    skippingLongLine = false;
    return cancel;
  };

  while (!state->source.stop_requested()) {
    pollfd fds[2] = {{state->fd, POLLIN, 0}, {state->wakeRead, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0) break;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(state->fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) {
      // End of input: a last line without a line break still counts; the end itself does not.
      if (!line.empty() && takeLine(line)) state->source.request_stop();
      break;
    }
    bool cancel = false;
    for (std::string_view chunk(buffer, static_cast<std::size_t>(n)); !chunk.empty() && !cancel;) {
      const auto newline = chunk.find('\n');
      const auto part = chunk.substr(0, newline);
      if (!skippingLongLine) line.append(part);
      if (line.size() > kMaxLine) {
        line.clear();
        skippingLongLine = true;
      }
      if (newline == std::string_view::npos) break;
      cancel = takeLine(line);
      line.clear();
      chunk.remove_prefix(newline + 1);
    }
    if (cancel) {
      state->source.request_stop();
      break;
    }
  }

  std::lock_guard guard(state->mutex);
  state->ended = true;
  state->endedChanged.notify_all();
}

}  // namespace

bool StdinCancelWatcher::Applies(int fd) {
  const char* flag = std::getenv("KOVRA_STDIN_CANCEL");
  return (flag && std::string_view(flag) == "1") || !::isatty(fd);
}

bool StdinCancelWatcher::IsCancelLine(std::string_view line) {
  const std::string_view trimmed = AsciiText::Trim(line);
  if (trimmed.empty()) return false;
  return AsciiText::EqualsIgnoreCase(trimmed, "cancel") ||
         AsciiText::EqualsIgnoreCase(trimmed, "ctrl+c") || trimmed == "\x03";
}

std::unique_ptr<StdinCancelWatcher> StdinCancelWatcher::Start(int fd, std::stop_source source) {
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  state->fd = fd;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw IoError(fmt::format("Could not create the pipe of the standard-input watcher: {}.",
                              std::strerror(errno)));
  }
  state->wakeRead = wake[0];
  state->wakeWrite = wake[1];
  std::unique_ptr<StdinCancelWatcher> watcher(new StdinCancelWatcher(state));
  watcher->thread_.Start([state](std::stop_token ending) { Watch(state, ending); });
  return watcher;
}

void StdinCancelWatcher::WaitUntilEnded() {
  std::unique_lock lock(state_->mutex);
  state_->endedChanged.wait(lock, [&] { return state_->ended; });
}

}  // namespace kovra
