#pragma once

#include <optional>
#include <string>

namespace kovra {

// The workspace of a repository command: the current directory itself (never a folder above it).
class CliWorkspace {
 public:
  // The current directory when it holds a ".kovra" folder. Otherwise writes
  // "Error: This directory is not a Kovra workspace." and the hint to run 'kovra init' on
  // standard error and gives no result; the command then exits with 4.
  static std::optional<std::string> CurrentOrReport();
};

}  // namespace kovra
