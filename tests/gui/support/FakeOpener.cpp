#include "gui/support/FakeOpener.h"

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace kovra::test {

FakeOpener::FakeOpener() : savedPath_(std::getenv("PATH")) {
  WriteFile(dir_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  ::chmod((dir_ / "xdg-open").c_str(), 0755);
  ::setenv("PATH", (dir_.Str() + ":" + savedPath_).c_str(), 1);
}

FakeOpener::~FakeOpener() { ::setenv("PATH", savedPath_.c_str(), 1); }

std::string FakeOpener::Opened() const {
  const auto file = dir_ / "opened";
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) QTest::qWait(10);
  return std::filesystem::exists(file) ? ReadFile(file) : "";
}

}  // namespace kovra::test
