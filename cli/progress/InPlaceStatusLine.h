#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace kovra {

// One status line on standard error: rewritten in place on a terminal (carriage return, the
// line, and spaces over what a longer previous line left), or one line per update when the
// stream is redirected, as the desktop program reads it. Not thread-safe: the progress
// reporters that own one call it under their lock.
class InPlaceStatusLine {
 public:
  // `out` must outlive the object.
  InPlaceStatusLine(std::ostream& out, bool redirected) : out_(out), redirected_(redirected) {}

  void Write(const std::string& line);
  // Writes the line and ends it; the next Write starts a fresh line.
  void WriteFinal(const std::string& line);

 private:
  std::ostream& out_;
  bool redirected_;
  std::size_t lastLength_ = 0;
};

}  // namespace kovra
