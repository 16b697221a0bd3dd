#include "gui/support/KovraWorkspace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kovra::test {

KovraWorkspace::KovraWorkspace() { Run({"init"}); }

ProcessResult KovraWorkspace::Run(const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.workingDirectory = dir_.Path();
  ProcessResult result = RunKovra(args, options);
  EXPECT_EQ(result.exitCode, 0) << args.front() << ": " << result.out << result.err;
  return result;
}

void KovraWorkspace::Write(const std::string& relative, const std::string& content) const {
  WriteFile(dir_.Path() / relative, content);
}

std::map<std::string, std::string> KovraWorkspace::RepositoryBytes() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path() / ".kovra")) {
    const std::string name = entry.path().string();
    if (!entry.is_regular_file() || name.ends_with("-shm")) continue;
    if (name.ends_with("-wal") && entry.file_size() == 0) continue;
    files[entry.path().lexically_relative(dir_.Path()).string()] = ReadFile(entry.path());
  }
  return files;
}

std::vector<std::string> KovraWorkspace::ChangedSince(
    const std::map<std::string, std::string>& before) const {
  const std::map<std::string, std::string> after = RepositoryBytes();
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : before) {
    if (!after.contains(name)) changed.push_back(name);
  }
  return changed;
}

std::vector<std::string> KovraWorkspace::Query(const std::string& database,
                                               const std::string& sql) const {
  // A kovra run (an autosave) may be writing meanwhile: the read waits for it like kovra's own.
  const ProcessResult result =
      RunProcess({"/usr/bin/sqlite3", "-readonly", "-cmd", ".timeout 5000", database, sql});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> rows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

}  // namespace kovra::test
