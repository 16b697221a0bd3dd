#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kovra::test {

struct ProcessResult {
  int exitCode = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::filesystem::path workingDirectory;
  // Written to standard input, which is then closed. Without it, standard input is /dev/null.
  std::optional<std::string> input{};
  std::map<std::string, std::string> environment{};  // added to the inherited environment
};

// Runs a program to completion and captures its output. Thread-safe.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the built `kovra` program with `args`.
ProcessResult RunKovra(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The path of the built `kovra` program.
std::string KovraBinary();

}  // namespace kovra::test
