#include "cli/host/CliExitCodeClassifier.h"

#include <array>
#include <span>
#include <typeinfo>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/snapshot/SnapshotSelectorError.h"

namespace kovra {
namespace {

constexpr std::array<std::string_view, 6> kSafetyPhrases{
    "path escapes workspace",
    "escapes workspace root",
    "under .kovra and is not allowed",
    "must not be under the Kovra root",
    "blocked for safety",
    // A repair run whose replacement of chunk files failed for lack of access or an I/O error,
    // after putting every file back.
    "SafetyBlocked:",
};

constexpr std::array<std::string_view, 9> kNotFoundPhrases{
    "not found",
    "does not exist",
    "not exist",
    "no snapshots",
    "no snapshot id matches",
    ".kovra is missing",
    "manifest.db is missing",
    "snapshots dir missing",
    "out of range for space",
};

bool ContainsAny(std::string_view message, std::span<const std::string_view> phrases) {
  for (const auto phrase : phrases) {
    if (AsciiText::ContainsIgnoreCase(message, phrase)) return true;
  }
  return false;
}

}  // namespace

int CliExitCodeClassifier::FromException(const std::exception_ptr& failure, int defaultCode) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return FromException(e, defaultCode);
  } catch (...) {
  }
  return defaultCode;
}

int CliExitCodeClassifier::FromException(const std::exception& failure, int defaultCode) {
  if (const auto* selector = dynamic_cast<const SnapshotSelectorError*>(&failure)) {
    return FromSelectorFailure(selector->Failure());
  }
  const auto& type = typeid(failure);
  if (type == typeid(FileNotFoundError) || type == typeid(DirectoryNotFoundError)) {
    return kNotFound;
  }
  // A chunk or tree payload a snapshot names that is not in the store, or a store folder of the
  // wrong kind, is damage, whatever words ("Tree payload not found ...") tell what is missing: the
  // user asked for something that exists, and a not-found code would say the request was wrong.
  if (dynamic_cast<const InvalidDataError*>(&failure) != nullptr) {
    return IsSafetyBlockedMessage(failure.what()) ? kSafetyBlocked : defaultCode;
  }
  return FromMessage(failure.what(), defaultCode);
}

int CliExitCodeClassifier::FromSelectorFailure(SnapshotSelectorFailure failure) {
  switch (failure) {
    case SnapshotSelectorFailure::Blank:
    case SnapshotSelectorFailure::TooLong:
      return kUsage;
    case SnapshotSelectorFailure::MalformedIndex:
    case SnapshotSelectorFailure::Ambiguous:
      return kFailure;
    case SnapshotSelectorFailure::NoSpaceFolder:
    case SnapshotSelectorFailure::NoSnapshots:
    case SnapshotSelectorFailure::OutOfRange:
    case SnapshotSelectorFailure::NotFound:
      return kNotFound;
  }
  return kFailure;
}

int CliExitCodeClassifier::FromMessage(std::string_view message, int defaultCode) {
  if (IsSafetyBlockedMessage(message)) return kSafetyBlocked;
  if (IsNotFoundMessage(message)) return kNotFound;
  return defaultCode;
}

bool CliExitCodeClassifier::IsSafetyBlockedMessage(std::string_view message) {
  return !AsciiText::IsBlank(message) && ContainsAny(message, kSafetyPhrases);
}

bool CliExitCodeClassifier::IsNotFoundMessage(std::string_view message) {
  if (AsciiText::IsBlank(message)) return false;
  if (ContainsAny(message, kNotFoundPhrases)) return true;
  const bool outOfRange = AsciiText::ContainsIgnoreCase(message, "out of range");
  return outOfRange && (AsciiText::ContainsIgnoreCase(message, "snapshot selector") ||
                        AsciiText::ContainsIgnoreCase(message, "snapshot index"));
}

}  // namespace kovra
