#include "gui/support/FakeKovra.h"

#include <fcntl.h>
#include <sys/file.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/ChildProcess.h"

namespace kovra::test {

FakeKovra::FakeKovra() {
  if (const char* value = std::getenv("KOVRA_FAKE_DIR")) saved_ = value;
  ::setenv("KOVRA_FAKE_DIR", dir_.Str().c_str(), 1);
}

FakeKovra::~FakeKovra() {
  if (saved_) {
    ::setenv("KOVRA_FAKE_DIR", saved_->c_str(), 1);
  } else {
    ::unsetenv("KOVRA_FAKE_DIR");
  }
}

void FakeKovra::SetStdout(const std::string& text) const { WriteFile(dir_ / "stdout", text); }
void FakeKovra::SetStderr(const std::string& text) const { WriteFile(dir_ / "stderr", text); }
void FakeKovra::SetExit(int code) const { WriteFile(dir_ / "exit", std::to_string(code)); }
void FakeKovra::SetExitOfRun(int n, int code) const {
  WriteFile(dir_ / ("exit" + std::to_string(n)), std::to_string(code));
}
void FakeKovra::SetHook(const std::string& script) const {
  WriteFile(dir_ / "hook", "KOVRA_REAL='" + KovraBinary() + "'\n" + script);
}
void FakeKovra::WaitForStdin() const { WriteFile(dir_ / "wait-stdin", ""); }
void FakeKovra::PassThrough() const { WriteFile(dir_ / "passthrough", KovraBinary()); }

void FakeKovra::Hold() {
  held_ = UniqueFd(::open((dir_ / "held").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!held_.IsOpen() || ::flock(held_.Get(), LOCK_EX) != 0) {
    throw std::runtime_error("The stand-in's hold could not be taken.");
  }
}

void FakeKovra::Release() { held_.Reset(); }

int FakeKovra::Runs() const {
  if (!std::filesystem::exists(dir_ / "runs")) return 0;
  // The stand-in rewrites the count in place: read while it runs, the file can be empty for a
  // moment, which counts as no new run yet.
  const std::string text = ReadFile(dir_ / "runs");
  int runs = 0;
  std::from_chars(text.data(), text.data() + text.size(), runs);
  return runs;
}

QStringList FakeKovra::Argv(int n) const {
  const std::string raw = ReadFile(dir_ / ("run" + std::to_string(n)) / "argv");
  QStringList args;
  std::size_t start = 0;
  for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1) {
    args.append(QString::fromStdString(raw.substr(start, end - start)));
  }
  return args;
}

QString FakeKovra::Cwd(int n) const {
  return QString::fromStdString(ReadFile(dir_ / ("run" + std::to_string(n)) / "cwd")).trimmed();
}

std::string FakeKovra::Stdin(int n) const {
  const auto path = dir_ / ("run" + std::to_string(n)) / "stdin";
  return std::filesystem::exists(path) ? ReadFile(path) : std::string();
}

}  // namespace kovra::test
