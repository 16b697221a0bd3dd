#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "core/common/fs/UniqueFd.h"
#include "support/TempDir.h"

namespace kovra::test {

// Scripts the stand-in `kovra` beside the test program (support/fake-kovra.sh) for the life of
// the object: what each run prints and exits with, and whether it reads its standard input to
// the end first. Reads back what each run got. Points KOVRA_FAKE_DIR at its own folder.
class FakeKovra {
 public:
  FakeKovra();
  ~FakeKovra();
  FakeKovra(const FakeKovra&) = delete;
  FakeKovra& operator=(const FakeKovra&) = delete;

  void SetStdout(const std::string& text) const;
  void SetStderr(const std::string& text) const;
  void SetExit(int code) const;
  // The exit code of run `n` alone (1 = the first), over SetExit.
  void SetExitOfRun(int n, int code) const;
  // A shell script each run executes in its working folder after logging, with the run number
  // as $1 and the real kovra's path in $KOVRA_REAL (to change a repository as a real run would).
  void SetHook(const std::string& script) const;
  // Each run reads standard input until it is closed (a cancel closes it) before exiting.
  void WaitForStdin() const;
  // Hands every run to the real kovra.
  void PassThrough() const;
  // Holds every run whose hook begins with kWaitWhileHeld until Release (or the end of the
  // object): the run waits on a lock the test holds, with no polling and no time limit.
  void Hold();
  void Release();
  static constexpr const char* kWaitWhileHeld = "flock \"$KOVRA_FAKE_DIR/held\" true\n";

  // Safe to call while a run is going.
  int Runs() const;
  // The arguments, working folder and standard input of run `n` (1 = the first).
  QStringList Argv(int n = 1) const;
  QString Cwd(int n = 1) const;
  std::string Stdin(int n = 1) const;

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
  UniqueFd held_;
};

}  // namespace kovra::test
