/*
 * Sends status updates straight to the stream, flushing each one so it shows at once.
 */
#include "cli/progress/InPlaceStatusLine.h"

namespace kovra {

void InPlaceStatusLine::Write(const std::string& line) {
  if (redirected_) {
    out_ << line << "\n" << std::flush;
    return;
  }
  out_ << "\r" << line;
  if (lastLength_ > line.size()) out_ << std::string(lastLength_ - line.size(), ' ');
  out_ << std::flush;
  lastLength_ = line.size();
}

void InPlaceStatusLine::WriteFinal(const std::string& line) {
  if (redirected_) {
    out_ << line << "\n" << std::flush;
    return;
  }
  out_ << "\r" << line << "\n" << std::flush;
  // The cursor is now on an empty row, so the next Write must not pad.
  lastLength_ = 0;
}

}  // namespace kovra
