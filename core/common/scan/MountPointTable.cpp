#include "core/common/scan/MountPointTable.h"

#include <fstream>
#include <sstream>

namespace kovra {
namespace {

// Trailing "/" removed unless the text is "/" itself; "" becomes "/". Mount points are
// absolute kernel paths, so "\" is an ordinary byte here.
std::string NormalizeAbsolute(std::string_view path) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? std::string(1, '/') : text;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::unordered_set<std::string> MountPointTable::BuildUnderRoot(std::string_view root) {
  return BuildUnderRoot(root, "/proc/self/mountinfo");
}

std::unordered_set<std::string> MountPointTable::BuildUnderRoot(std::string_view root,
                                                                const std::string& mountInfoPath) {
  std::unordered_set<std::string> mountPoints;
  const std::string normalizedRoot = NormalizeAbsolute(root);
  const std::string prefix = normalizedRoot == "/" ? "/" : normalizedRoot + "/";
  try {
    std::ifstream in(mountInfoPath);
    if (!in) return mountPoints;
    std::string line;
    while (std::getline(in, line)) {
      // Fields: id, parent id, major:minor, root, mount point, ...
      std::istringstream fields(line);
      std::string field;
      int index = 0;
      while (index < 5 && fields >> field) ++index;
      if (index < 5) continue;
      const std::string mountPoint = Unescape(field);
      if (mountPoint.empty()) continue;
      const std::string normalized = NormalizeAbsolute(mountPoint);
      if (normalized == normalizedRoot) continue;
      if (normalized.compare(0, prefix.size(), prefix) != 0) continue;
      std::string logical = normalized.substr(prefix.size());
      while (!logical.empty() && logical.back() == '/') logical.pop_back();
      if (logical.empty() || logical == ".") continue;
      mountPoints.insert(std::move(logical));
    }
  } catch (const std::exception&) {
    // Best effort: keep what was gathered.
  }
  return mountPoints;
}

std::string MountPointTable::Unescape(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

}  // namespace kovra
