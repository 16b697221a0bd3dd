#include "core/note/NoteService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraUuid.h"

namespace kovra {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void ValidateNotePath(const std::string& path) {
  if (AsciiText::IsBlank(path)) throw ArgumentError("notePath is required", "notePath");
}

void EnsureParentDirectory(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    throw IoError("Failed to create the folder '" + parent.string() + "': " + error.message() +
                  ".");
  }
}

bool EntryExists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, int error) {
  throw IoError("Failed to " + what + " '" + path + "': " + std::strerror(error) + ".");
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowIo("write the file", path, errno);
    written += static_cast<std::size_t>(n);
  }
}

std::string ReadAllBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowIo("read the file", path, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      ThrowIo("read the file", path, saved);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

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
  const int fd =
      open(notePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) ThrowIo("create the note", notePath, errno);
  try {
    if (utf8Bom) WriteAll(fd, kBom, notePath);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) ThrowIo("write the note", notePath, errno);
  return true;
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
    text = WithoutBom(ReadAllBytes(*opt.FromFile));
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
  return WithoutBom(ReadAllBytes(notePath));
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
  const std::filesystem::path target(path);
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string tempPath =
      (folder / ("." + target.filename().string() + "." + KovraUuid::NewGuidHex() + ".tmp"))
          .string();
  const int fd =
      open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) ThrowIo("create the temporary note file", tempPath, errno);
  bool closed = false;
  try {
    if (utf8Bom) WriteAll(fd, kBom, tempPath);
    WriteAll(fd, text, tempPath);
    // The rename below must never expose a note whose bytes are not yet on disk.
    if (fsync(fd) != 0) ThrowIo("flush the file", tempPath, errno);
    closed = true;
    if (close(fd) != 0) ThrowIo("write the file", tempPath, errno);
  } catch (...) {
    if (!closed) close(fd);
    unlink(tempPath.c_str());
    throw;
  }
  if (rename(tempPath.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(tempPath.c_str());
    ThrowIo("replace the note", path, saved);
  }
}

}  // namespace kovra
