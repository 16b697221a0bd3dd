#include "core/common/TemporaryFileNames.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraUuid.h"

namespace kovra {
namespace {

constexpr std::size_t kHexDigits = 32;
constexpr std::string_view kTmpSuffix = ".tmp";
constexpr std::string_view kWrittenFilePrefix = ".kovra-";
constexpr std::string_view kStagingInfix = ".kovra-extract-";
constexpr std::string_view kSpaceRenamePrefix = "__tmp_rename_";
constexpr char kTrashRootSeparator = '_';

// Whether `name` is `prefix`, a stem of at least one character (exactly `stem` unless that is
// empty), `infix`, 32 hexadecimal digits and `suffix`.
bool HasShape(std::string_view name, std::string_view prefix, std::string_view stem,
              std::string_view infix, std::string_view suffix) {
  const std::size_t fixed = prefix.size() + infix.size() + kHexDigits + suffix.size();
  if (name.size() <= fixed || (!stem.empty() && name.size() != fixed + stem.size()) ||
      !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return false;
  }
  const std::size_t hexStart = name.size() - suffix.size() - kHexDigits;
  const std::string_view middle = name.substr(prefix.size(), hexStart - prefix.size());
  return AsciiText::IsHex(name.substr(hexStart, kHexDigits)) && middle.ends_with(infix) &&
         (stem.empty() || middle.starts_with(stem));
}

}  // namespace

std::string TemporaryFileNames::ForReplaceOf(std::string_view target) {
  return "." + std::string(target) + "." + KovraUuid::NewGuidHex() + std::string(kTmpSuffix);
}

bool TemporaryFileNames::IsReplaceOf(std::string_view name, std::string_view target) {
  return HasShape(name, ".", target, ".", kTmpSuffix);
}

std::string TemporaryFileNames::ForWrittenFile() {
  return std::string(kWrittenFilePrefix) + KovraUuid::NewGuidHex() + std::string(kTmpSuffix);
}

bool TemporaryFileNames::IsWrittenFile(std::string_view name) {
  return name.size() == kWrittenFilePrefix.size() + kHexDigits + kTmpSuffix.size() &&
         name.starts_with(kWrittenFilePrefix) && name.ends_with(kTmpSuffix) &&
         AsciiText::IsHex(name.substr(kWrittenFilePrefix.size(), kHexDigits));
}

std::string TemporaryFileNames::ForExtractStaging(std::string_view output) {
  return "." + std::string(output) + std::string(kStagingInfix) + KovraUuid::NewGuidHex();
}

bool TemporaryFileNames::IsExtractStaging(std::string_view name) {
  return HasShape(name, ".", {}, kStagingInfix, {});
}

std::string TemporaryFileNames::ForSpaceRename() {
  return std::string(kSpaceRenamePrefix) + KovraUuid::NewGuidHex();
}

bool TemporaryFileNames::IsSpaceRename(std::string_view name) {
  return name.starts_with(kSpaceRenamePrefix) && name.find('/') == std::string_view::npos;
}

std::string TemporaryFileNames::ForTrashRootBeside(std::string_view trashRoot) {
  return std::string(trashRoot) + kTrashRootSeparator + KovraUuid::NewGuidHex();
}

std::string_view TemporaryFileNames::TrashRootStem(std::string_view name) {
  constexpr std::size_t kSuffix = 1 + kHexDigits;
  if (name.size() > kSuffix && name[name.size() - kSuffix] == kTrashRootSeparator &&
      AsciiText::IsHex(name.substr(name.size() - kHexDigits))) {
    return name.substr(0, name.size() - kSuffix);
  }
  return name;
}

}  // namespace kovra
