#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

namespace kovra::gui {

// The display form of argument lists, for logs and message texts only: the child always gets the
// list itself. Stateless; any thread.
class CommandLineFormatter {
 public:
  // Each element through QuoteForDisplay, joined with single blanks; "" for an empty list.
  static QString Format(const QStringList& arguments);
  // "" for the empty string; a string with white space or a double quote gets its backslashes
  // doubled, a backslash before each double quote, and double quotes around it; any other
  // string is returned unchanged.
  static QString QuoteForDisplay(const QString& argument);
  // A duration as "[-][d.]hh:mm:ss[.fffffff]": the seven fraction digits only when the fraction
  // is not zero.
  static QString FormatElapsed(std::chrono::nanoseconds elapsed);
};

}  // namespace kovra::gui
