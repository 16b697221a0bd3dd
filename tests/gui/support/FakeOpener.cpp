#include "gui/support/FakeOpener.h"

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "gui/support/Eventually.h"

namespace kovra::test {

FakeOpener::FakeOpener() : savedPath_(std::getenv("PATH")) {
  WriteFile(dir_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  ::chmod((dir_ / "xdg-open").c_str(), 0755);
  ::setenv("PATH", (dir_.Str() + ":" + savedPath_).c_str(), 1);
}

FakeOpener::~FakeOpener() { ::setenv("PATH", savedPath_.c_str(), 1); }

std::string FakeOpener::Opened() const {
  const auto file = dir_ / "opened";
  // The shell creates the file before its printf writes the line: only a whole line counts. The
  // bound is for an opener that never runs; a loaded machine only makes the wait longer.
  std::string text;
  // On a timeout the partial text goes back, and the caller's comparison shows it.
  static_cast<void>(Eventually([&] {
    text = std::filesystem::exists(file) ? ReadFile(file) : "";
    return !text.empty() && text.back() == '\n';
  }));
  return text;
}

}  // namespace kovra::test
