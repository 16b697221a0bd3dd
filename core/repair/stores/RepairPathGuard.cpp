#include "core/repair/stores/RepairPathGuard.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

std::string AbsoluteNormal(std::string_view path) {
  return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

}  // namespace

void RepairPathGuard::EnsureInsideDirectory(std::string_view path, std::string_view directory,
                                            std::string_view message) {
  const std::string absolutePath = AbsoluteNormal(path);
  std::string folder = AbsoluteNormal(directory);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  folder.push_back('/');
  if (!AsciiText::StartsWith(absolutePath, folder)) {
    throw AccessDeniedError(fmt::format("{}: {}", message, absolutePath));
  }
}

}  // namespace kovra
