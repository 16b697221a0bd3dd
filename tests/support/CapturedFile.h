#pragma once

#include <cstdio>
#include <string>

namespace kovra::test {

// A temporary C stream whose whole content can be read back: what a writer of standard error
// wrote, byte for byte.
class CapturedFile {
 public:
  CapturedFile();
  ~CapturedFile();
  CapturedFile(const CapturedFile&) = delete;
  CapturedFile& operator=(const CapturedFile&) = delete;

  std::FILE* Get() const { return file_; }
  std::string Text() const;

 private:
  std::FILE* file_;
};

}  // namespace kovra::test
