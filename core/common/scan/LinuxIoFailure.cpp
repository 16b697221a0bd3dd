#include "core/common/scan/LinuxIoFailure.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"

namespace kovra {

void LinuxIoFailure::ThrowFailFast(std::string_view path, std::string_view operation, int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      throw AccessDeniedError(fmt::format("{} failed (access denied). Path='{}', errno={}",
                                          operation, path, error));
    case ENOENT:
    case ENOTDIR:
      throw IoError(
          fmt::format("{} failed (not found). Path='{}', errno={}", operation, path, error));
    case ENAMETOOLONG:
      throw PathTooLongError(
          fmt::format("{} failed (name too long). Path='{}', errno={}", operation, path, error));
    case EMFILE:
    case ENFILE:
      throw IoError(fmt::format("{} failed. Path='{}', errno={}. {}", operation, path, error,
                                DescriptorBudget::RanOutText(error)));
    default:
      throw IoError(fmt::format("{} failed. Path='{}', errno={}", operation, path, error));
  }
}

void LinuxIoFailure::ThrowListing(std::string_view folder, bool opening, int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      throw AccessDeniedError(fmt::format("Access to the path '{}' is denied.", folder));
    case ENOENT:
    case ENOTDIR:
      throw DirectoryNotFoundError(fmt::format("Could not find a part of the path '{}'.", folder));
    case ENAMETOOLONG:
      throw PathTooLongError(fmt::format("The path '{}' is too long.", folder));
    default: {
      const std::string cause = DescriptorBudget::IsRanOut(error)
                                    ? DescriptorBudget::RanOutText(error)
                                    : fmt::format("{}.", std::strerror(error));
      throw IoError(opening ? fmt::format("Failed to enumerate entries under '{}': {}", folder, cause)
                            : fmt::format("Failed during enumeration under '{}': {}", folder, cause));
    }
  }
}

}  // namespace kovra
