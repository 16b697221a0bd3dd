#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// The size rules of the in-app text comparison: files are read whole, so above 256 MiB the user
// is asked first and above 512 MiB the comparison is refused. Stateless; any thread.
class TextDiffSizeCheck {
 public:
  static constexpr std::int64_t kConfirmationLimit = 268'435'456;
  static constexpr std::int64_t kRefusalLimit = 536'870'912;

  // The length of the regular file at `path`; 0 when there is none or it cannot be read.
  static std::int64_t LengthOrZero(const QString& path);

  static bool IsRefused(std::int64_t left, std::int64_t right);
  static bool NeedsConfirmation(std::int64_t left, std::int64_t right);
  // "File too large for in-app text diff (limit 512MB). Left: <L>MB, Right: <R>MB".
  static QString RefusalMessage(std::int64_t left, std::int64_t right);
  // Throws InvalidOperationError with RefusalMessage when IsRefused.
  static void ThrowIfRefused(std::int64_t left, std::int64_t right);
  // The details of the large-file question.
  static QString ConfirmationDetails(const QString& leftPath, const QString& rightPath,
                                     std::int64_t left, std::int64_t right);
};

}  // namespace kovra::gui
