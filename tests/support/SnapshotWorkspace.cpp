#include "support/SnapshotWorkspace.h"

#include <gtest/gtest.h>

#include <regex>

namespace kovra::test {
namespace fs = std::filesystem;

SnapshotWorkspace::SnapshotWorkspace() {
  const auto init = Kovra({"init"});
  EXPECT_EQ(init.exitCode, 0) << init.err;
}

SnapshotWorkspace::SnapshotWorkspace(CopyOf copy) {
  fs::copy(copy.from.Root(), dir_.Path(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

ProcessResult SnapshotWorkspace::Kovra(const std::vector<std::string>& args,
                                       std::map<std::string, std::string> environment) const {
  ProcessOptions options;
  options.workingDirectory = dir_.Path();
  options.environment = std::move(environment);
  return RunKovra(args, options);
}

std::string SnapshotWorkspace::Save(const std::vector<std::string>& args) const {
  const auto r = Kovra(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return SnapshotIdOf(r);
}

std::string SnapshotIdOf(const ProcessResult& result) {
  std::smatch m;
  if (!std::regex_search(result.out, m, std::regex("Snapshot    : (\\S+)"))) {
    ADD_FAILURE() << result.out;
    return {};
  }
  return m[1].str();
}

std::string SnapshotWorkspace::Sql(const std::string& query) const {
  const auto r = RunProcess(
      {"/usr/bin/sqlite3", (dir_ / ".kovra/store/manifests/manifest.db").string(), query});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<fs::path> SnapshotWorkspace::ChunkFiles() const {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / ".kovra/store/cas")) {
    if (e.is_regular_file() && e.path().extension() == ".zst") files.push_back(e.path());
  }
  return files;
}

std::map<std::string, std::string> DescribeTree(const fs::path& root,
                                                const std::vector<std::string>& skip) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it.depth() == 0 && std::find(skip.begin(), skip.end(), rel) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[rel] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[rel] = "dir";
    } else if (fs::is_regular_file(status)) {
      const auto r = RunProcess({"/usr/bin/b3sum", "--no-names", it->path().string()});
      tree[rel] = "file " + r.out.substr(0, 64);
    } else {
      tree[rel] = "other";
    }
  }
  return tree;
}

}  // namespace kovra::test
