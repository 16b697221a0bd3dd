#include "support/SnapshotWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// The b3sum hashes of `files`, one run of the program for many files; a file b3sum cannot read
// gets an empty hash, as a run of its own would give it.
std::vector<std::string> B3sumOf(const std::vector<fs::path>& files) {
  constexpr std::size_t kBatch = 256;
  std::vector<std::string> hashes;
  for (std::size_t first = 0; first < files.size(); first += kBatch) {
    const std::size_t end = std::min(files.size(), first + kBatch);
    std::vector<std::string> argv{"/usr/bin/b3sum", "--no-names"};
    for (std::size_t i = first; i < end; ++i) argv.push_back(files[i].string());
    const auto r = RunProcess(argv);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
      const auto next = r.out.find('\n', at);
      lines.push_back(r.out.substr(at, next == std::string::npos ? next : next - at));
      at = next == std::string::npos ? r.out.size() : next + 1;
    }
    if (r.exitCode == 0 && lines.size() == end - first) {
      for (const auto& line : lines) hashes.push_back(line.substr(0, 64));
      continue;
    }
    // Which file failed is known only file by file.
    for (std::size_t i = first; i < end; ++i) {
      hashes.push_back(
          RunProcess({"/usr/bin/b3sum", "--no-names", files[i].string()}).out.substr(0, 64));
    }
  }
  return hashes;
}

}  // namespace

std::map<std::string, std::string> DescribeTree(const fs::path& root,
                                                const std::vector<std::string>& skip) {
  std::map<std::string, std::string> tree;
  std::vector<std::string> fileNames;
  std::vector<fs::path> files;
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
      fileNames.push_back(rel);
      files.push_back(it->path());
    } else {
      tree[rel] = "other";
    }
  }
  const auto hashes = B3sumOf(files);
  for (std::size_t i = 0; i < files.size(); ++i) tree[fileNames[i]] = "file " + hashes[i];
  return tree;
}

}  // namespace kovra::test
