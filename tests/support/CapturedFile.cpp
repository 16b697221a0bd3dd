#include "support/CapturedFile.h"

#include <stdexcept>

namespace kovra::test {

CapturedFile::CapturedFile() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw std::runtime_error("Could not create a temporary file to capture output.");
  }
}

CapturedFile::~CapturedFile() { std::fclose(file_); }

std::string CapturedFile::Text() const {
  std::fflush(file_);
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, read);
  return text;
}

}  // namespace kovra::test
