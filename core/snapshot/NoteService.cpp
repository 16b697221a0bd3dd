#include "core/snapshot/NoteService.h"

#include <filesystem>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"

namespace kovra {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void ValidateNotePath(const std::string& path) {
  if (AsciiText::IsBlank(path)) throw ArgumentError("notePath is required", "notePath");
}

// The snapshot folders are the repository's: they are reached, and made, without following links.
void EnsureParentDirectory(const std::string& path) {
  const std::string parent = DurableFiles::ParentOf(path);
  if (parent != ".") DurableFiles::EnsureDirectories(parent);
}

bool EntryExists(const std::string& path) { return DurableFiles::Exists(path); }

std::string WithoutBom(std::string text) {
  if (text.compare(0, kBom.size(), kBom) == 0) text.erase(0, kBom.size());
  return text;
}

}  // namespace

bool NoteService::Ensure(const std::string& notePath, bool utf8Bom, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  ValidateNotePath(notePath);
  EnsureParentDirectory(notePath);
  if (EntryExists(notePath)) return false;
  return SmallTextFile::WriteAtomically(notePath, utf8Bom ? kBom : std::string_view(), false);
}

std::optional<std::string> NoteService::Write(const std::string& notePath,
                                              const std::optional<WriteOptions>& options,
                                              std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  ValidateNotePath(notePath);
  const WriteOptions opt = options.value_or(WriteOptions{});
  const bool hasFromFile = opt.FromFile.has_value() && !opt.FromFile->empty();
  if (opt.Text.has_value() && hasFromFile) {
    throw ArgumentError("Specify either Text or FromFile, not both.", "opt");
  }
  std::optional<std::string> text = opt.Text;
  if (hasFromFile) {
    if (!std::filesystem::exists(*opt.FromFile)) {
      throw FileNotFoundError("content file not found: " + *opt.FromFile);
    }
    text = WithoutBom(SmallTextFile::ReadAll(*opt.FromFile, SmallTextFile::kNoteMaxBytes));
  }
  if (!text.has_value()) return std::nullopt;
  const std::string normalized = opt.UseCrLf ? NormalizeToCrLf(*text) : NormalizeToLf(*text);
  EnsureParentDirectory(notePath);
  if (!opt.Overwrite && EntryExists(notePath)) {
    throw IoError("note already exists: " + notePath);
  }
  AtomicWriteAllText(notePath, normalized, opt.EnsureUtf8Bom);
  return notePath;
}

void NoteService::Clear(const std::string& notePath, bool utf8Bom, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  ValidateNotePath(notePath);
  EnsureParentDirectory(notePath);
  AtomicWriteAllText(notePath, "", utf8Bom);
}

std::optional<std::string> NoteService::Read(const std::string& notePath,
                                             std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  ValidateNotePath(notePath);
  if (!EntryExists(notePath)) return std::nullopt;
  return WithoutBom(SmallTextFile::ReadAll(notePath, SmallTextFile::kNoteMaxBytes));
}

std::string NoteService::NormalizeToLf(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result.push_back('\n');
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

std::string NoteService::NormalizeToCrLf(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result.append("\r\n");
    } else if (text[i] == '\n') {
      result.append("\r\n");
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

void NoteService::AtomicWriteAllText(const std::string& path, std::string_view text,
                                     bool utf8Bom) {
  std::string bytes = utf8Bom ? std::string(kBom) : std::string();
  bytes += text;
  SmallTextFile::WriteAtomically(path, bytes);
}

}  // namespace kovra
