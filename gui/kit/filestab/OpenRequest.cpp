/*
 * Formats a request as one line of text, the path inserted unescaped and the flag spelled True or
 * False.
 */
#include "gui/kit/filestab/OpenRequest.h"

namespace kovra::gui {

QString OpenRequest::ToString() const {
  return QStringLiteral("OpenRequest { RelativePath = ") + RelativePath +
         QStringLiteral(", IsDirectory = ") + (IsDirectory ? QStringLiteral("True") : QStringLiteral("False")) +
         QStringLiteral(" }");
}

}  // namespace kovra::gui
