#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/difftext/ConfinedFile.h"
#include "core/difftext/LineIndexBuilder.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace kovra::test {

// Files written into one temporary folder and reached the way the comparison reaches them.
class DiffTextTestFiles {
 public:
  DiffTextTestFiles() : folder_(std::make_shared<const ConfinedDirectory>(dir_.Str())) {}

  ConfinedFile Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_ / name, bytes);
    return ConfinedFile(folder_, name);
  }
  // The index of `bytes`, which must be text within every limit.
  LineIndex Index(const std::string& name, const std::string& bytes) {
    LineIndexBuildResult built = LineIndexBuilder::Build(Write(name, bytes), 0,
                                                         DiffTextProgressPhase::IndexingLeft,
                                                         nullptr);
    return std::move(*built.Index);
  }
  // One line per character of `letters`: "ABC" is "A\nB\nC\n".
  static std::string LinesOf(const std::string& letters) {
    std::string text;
    for (const char c : letters) text += std::string(1, c) + "\n";
    return text;
  }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::shared_ptr<const ConfinedDirectory> folder_;
};

}  // namespace kovra::test
