#pragma once

#include <stdexcept>
#include <exception>
#include <string>
#include <vector>

// The typed failures of the program. Commands print a failure's message and choose the exit code
// from its type and its phrases (see CliExitCodeClassifier), so every message is a complete
// English sentence that names the thing it is about.
namespace kovra {

class KovraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A caller passed a bad value. `ParamName` names the parameter or option.
class ArgumentError : public KovraError {
 public:
  ArgumentError(const std::string& message, std::string paramName = {})
      : KovraError(message), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }

 private:
  std::string paramName_;
};

class ArgumentNullError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

class ArgumentOutOfRangeError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// The operation is not valid in the current state (snapshot not found, ambiguous id, ...).
class InvalidOperationError : public KovraError {
 public:
  using KovraError::KovraError;
};

class ObjectDisposedError : public InvalidOperationError {
 public:
  using InvalidOperationError::InvalidOperationError;
};

// A computed size does not fit the integer type that has to hold it.
class ArithmeticOverflowError : public KovraError {
 public:
  using KovraError::KovraError;
};

// Stored data is damaged or not in the expected format.
class InvalidDataError : public KovraError {
 public:
  using KovraError::KovraError;
};

class IoError : public KovraError {
 public:
  using KovraError::KovraError;
};

// Only these two exact types mean "not found" to the exit-code classifier; subclasses do not.
class FileNotFoundError : public IoError {
 public:
  using IoError::IoError;
};

class DirectoryNotFoundError : public IoError {
 public:
  using IoError::IoError;
};

class PathTooLongError : public IoError {
 public:
  using IoError::IoError;
};

// A working-folder entry listed as a regular file stands there as something else when it is
// opened: a link, a folder, a FIFO or a socket took its place.
class NotARegularFileError : public IoError {
 public:
  using IoError::IoError;
};

class EndOfStreamError : public IoError {
 public:
  using IoError::IoError;
};

// The file system stores nothing more: it has no room left (ENOSPC), the user's quota is used up
// (EDQUOT) or it is mounted read-only (EROFS). A run that meets it fails as an ordinary error,
// never as a fault of the program.
class StorageRefusedError : public IoError {
 public:
  using IoError::IoError;
};

class AccessDeniedError : public KovraError {
 public:
  using KovraError::KovraError;
};

// The run's cancellation was requested; commands turn it into exit code 130.
class OperationCanceledError : public KovraError {
 public:
  OperationCanceledError() : KovraError("The operation was canceled.") {}
  using KovraError::KovraError;
};

// Several independent failures of one operation, in the order they happened. The message is
// given whole; Summarize makes one that lists the failures after a summary.
class AggregateError : public KovraError {
 public:
  AggregateError(const std::string& message, std::vector<std::exception_ptr> errors)
      : KovraError(message), errors_(std::move(errors)) {}
  const std::vector<std::exception_ptr>& Errors() const noexcept { return errors_; }
  const std::vector<std::exception_ptr>& InnerErrors() const noexcept { return errors_; }

  // The summary followed by the first ten failures' messages in parentheses.
  static std::string Summarize(const std::string& summary,
                               const std::vector<std::exception_ptr>& errors) {
    std::string text = summary;
    std::size_t shown = 0;
    for (const auto& error : errors) {
      if (++shown > 10) {
        text += " (and " + std::to_string(errors.size() - 10) + " more)";
        break;
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        text += " (" + std::string(e.what()) + ")";
      } catch (...) {
        text += " (Unknown error.)";
      }
    }
    return text;
  }

 private:
  std::vector<std::exception_ptr> errors_;
};

}  // namespace kovra
