#pragma once

#include <string>
#include <vector>

#include "core/common/Generator.h"
#include "core/diff/DiffFile.h"
#include "core/diff/DiffPathSink.h"

namespace kovra::test {

// A side of a comparison made of fixed records.
inline Generator<DiffFile> StreamOf(std::vector<DiffFile> files) {
  for (const auto& file : files) {
    DiffFile copy = file;
    co_yield std::move(copy);
  }
}

inline DiffFile FileRecord(std::string path, std::string hash, std::int64_t size = 1,
                           std::optional<std::int64_t> ticks = std::nullopt) {
  DiffFile file;
  file.Path = std::move(path);
  file.ContentHash = std::move(hash);
  file.Size = size;
  file.LastWriteUtcTicks = ticks;
  return file;
}

inline DiffFile DirRecord(std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Directory;
  file.ContentHash = "D";
  return file;
}

inline DiffFile LinkRecord(std::string path, std::string kind, std::string target) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Symlink;
  file.LinkKind = kind;
  file.LinkTarget = target;
  file.ContentHash = "L|" + kind + "|" + target;
  return file;
}

inline std::vector<std::string> Paths(DiffPathSink& list) {
  std::vector<std::string> paths;
  list.ForEach([&](const std::string& path) { paths.push_back(path); });
  return paths;
}

}  // namespace kovra::test
