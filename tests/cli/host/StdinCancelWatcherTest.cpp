#include "cli/host/StdinCancelWatcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(StdinCancelWatcherTest, RecognisesOnlyCancelLines) {
  const struct {
    std::string line;
    bool cancels;
  } cases[] = {
      {"cancel", true},       {"CANCEL", true},    {" \tCtrl+C  ", true}, {"ctrl+c\r", true},
      {"\x03", true},         {"  \x03 ", true},   {"cancel now", false}, {"ctrl-c", false},
      {"ctrlc", false},       {"\x03x", false},    {"", false},           {"   ", false},
      {"cancelled", false},   {"c ancel", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StdinCancelWatcher::IsCancelLine(c.line), c.cancels) << "[" << c.line << "]";
  }
}

class StdinCancelWatcherPipeTest : public ::testing::Test {
 protected:
  StdinCancelWatcherPipeTest() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~StdinCancelWatcherPipeTest() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriteEnd() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(StdinCancelWatcherPipeTest, EndOfInputAfterOtherLinesDoesNotCancel) {
  std::stop_source source;
  auto watcher = StdinCancelWatcher::Start(fds_[0], source);
  Write("cancel now\nctrl-c\n\x03x\n" + std::string(10000, 'c') + "\n");
  Write("cancel");
  Write("led\n");
  CloseWriteEnd();
  watcher->WaitUntilEnded();
  EXPECT_FALSE(source.stop_requested());
}

TEST_F(StdinCancelWatcherPipeTest, CancelLineSplitAcrossWritesCancels) {
  std::stop_source source;
  auto watcher = StdinCancelWatcher::Start(fds_[0], source);
  Write("hello\nCan");
  Write("cel\r\nnever read\n");
  watcher->WaitUntilEnded();
  EXPECT_TRUE(source.stop_requested());
}

TEST_F(StdinCancelWatcherPipeTest, StopRequestedElsewhereEndsAWaitingWatcher) {
  std::stop_source source;
  auto watcher = StdinCancelWatcher::Start(fds_[0], source);
  source.request_stop();
  watcher->WaitUntilEnded();
}

TEST(StdinCancelWatcherTest, NullDeviceAndClosedDescriptorEndWithoutCancel) {
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  std::stop_source fromNull;
  StdinCancelWatcher::Start(null, fromNull)->WaitUntilEnded();
  EXPECT_FALSE(fromNull.stop_requested());
  close(null);

  // A descriptor number far above anything this process opens; poll reports it invalid.
  const int closed = 1000;
  ASSERT_EQ(fcntl(closed, F_GETFD), -1);
  std::stop_source fromClosed;
  StdinCancelWatcher::Start(closed, fromClosed)->WaitUntilEnded();
  EXPECT_FALSE(fromClosed.stop_requested());
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// Sets or removes KOVRA_STDIN_CANCEL for one scope.
class StdinCancelVariable {
 public:
  explicit StdinCancelVariable(const char* value) {
    if (value) {
      setenv("KOVRA_STDIN_CANCEL", value, 1);
    } else {
      unsetenv("KOVRA_STDIN_CANCEL");
    }
  }
  ~StdinCancelVariable() { unsetenv("KOVRA_STDIN_CANCEL"); }
};

TEST(StdinCancelWatcherTest, OnATerminalOnlyTheValueOneStartsTheWatcher) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const struct {
    const char* value;
    bool onTerminal;
  } cases[] = {{nullptr, false}, {"true", false}, {"yes", false}, {"1 ", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "<unset>");
    const StdinCancelVariable variable(c.value);
    EXPECT_EQ(StdinCancelWatcher::Applies(terminal), c.onTerminal);
    EXPECT_TRUE(StdinCancelWatcher::Applies(pipeFds[0]));
  }
  close(terminal);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace kovra
