#pragma once

#include <string>

#include "support/TempDir.h"

namespace kovra::test {

// Puts a logging xdg-open first on the search path for the life of the object, so what the
// desktop program opens with the default application is recorded instead of opened.
class FakeOpener {
 public:
  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // Waits until the detached opener has written at least one whole line; the lines opened so far
  // ("" only when nothing was opened within a minute).
  std::string Opened() const;

 private:
  TempDir dir_;
  std::string savedPath_;
};

}  // namespace kovra::test
