#include "gui/kit/controls/ClampingSpinBox.h"

#include <algorithm>

namespace kovra::gui {

namespace {

// More digits than any range of an int needs are refused, so the number cannot overflow.
constexpr int kMaxDigits = 9;

}  // namespace

QValidator::State ClampingSpinBox::validate(QString& text, int&) const {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QValidator::Acceptable;
  if (trimmed.size() > kMaxDigits) return QValidator::Invalid;
  for (const QChar c : trimmed) {
    if (c < u'0' || c > u'9') return QValidator::Invalid;
  }
  return QValidator::Acceptable;
}

int ClampingSpinBox::valueFromText(const QString& text) const {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return minimum();
  return std::clamp(value, minimum(), maximum());
}

}  // namespace kovra::gui
