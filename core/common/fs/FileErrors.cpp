#include "core/common/fs/FileErrors.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"

namespace kovra {

void FileErrors::ThrowForErrno(int error, std::string_view action, std::string_view path) {
  switch (error) {
    case ENOENT:
      throw FileNotFoundError(fmt::format("Could not find file '{}'.", path));
    case ENOTDIR:
      throw DirectoryNotFoundError(fmt::format("Could not find a part of the path '{}'.", path));
    case EACCES:
    case EPERM:
      throw AccessDeniedError(fmt::format("Access to the path '{}' is denied.", path));
    case ENAMETOOLONG:
      throw PathTooLongError(fmt::format("Could not {} '{}': the path is too long.", action, path));
    case ENOSPC:
    case EDQUOT:
    case EROFS:
      throw StorageRefusedError(fmt::format("Could not {} '{}': {}.", action, path, std::strerror(error)));
    case EMFILE:
    case ENFILE:
      throw IoError(
          fmt::format("Could not {} '{}'. {}", action, path, DescriptorBudget::RanOutText(error)));
    default:
      throw IoError(fmt::format("Could not {} '{}': {}.", action, path, std::strerror(error)));
  }
}

}  // namespace kovra
