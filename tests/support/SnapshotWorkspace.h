#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::test {

// A workspace with a repository made by the real `kovra init`, for tests that save snapshots
// with the real `kovra save` and read them back.
class SnapshotWorkspace {
 public:
  SnapshotWorkspace();
  // A copy of `from`'s folder with its repository, for a test that runs commands on one starting
  // state many times over without making it again.
  struct CopyOf {
    const SnapshotWorkspace& from;
  };
  explicit SnapshotWorkspace(CopyOf copy);

  const std::filesystem::path& Root() const { return dir_.Path(); }
  std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }

  // Runs `kovra` in the workspace, with `environment` added to the test's own.
  ProcessResult Kovra(const std::vector<std::string>& args,
                      std::map<std::string, std::string> environment = {}) const;
  // Saves the workspace and returns the new snapshot id; fails the test when save fails.
  std::string Save(const std::vector<std::string>& args = {"save"}) const;
  std::string Sql(const std::string& query) const;
  // Every chunk file of the store.
  std::vector<std::filesystem::path> ChunkFiles() const;

 private:
  TempDir dir_;
};

// The id a save printed ("Snapshot    : <id>"); fails the test and is empty without one.
std::string SnapshotIdOf(const ProcessResult& result);

// What stands below `root`, path by path, without following links: "dir", "file <b3 hash>",
// "link -> <target>" or "other". Names listed in `skip` are left out at the top level.
std::map<std::string, std::string> DescribeTree(const std::filesystem::path& root,
                                                const std::vector<std::string>& skip = {".kovra"});

}  // namespace kovra::test
