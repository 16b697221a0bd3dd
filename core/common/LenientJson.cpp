#include "core/common/LenientJson.h"


#include "core/common/AsciiText.h"

namespace kovra {
namespace {

// Rewrites lenient text into strict JSON: comments become blanks, trailing commas are dropped,
// and the text ends where the first top-level value ends.
class StrictJsonRewriter {
 public:
  explicit StrictJsonRewriter(std::string_view text) : text_(text) {}

  std::string Rewrite() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        CopyString();
        if (depth == 0) break;
        continue;
      }
      if (c == '/' && SkipComment()) continue;
      if (c == ',' && NextSignificantClosesContainer()) {
        ++pos_;
        continue;
      }
      out_.push_back(c);
      ++pos_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth <= 0) break;
      } else if (depth == 0 && !IsBlank(c)) {
        // A bare scalar at the top: copy up to the next blank.
        while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '/') {
          out_.push_back(text_[pos_++]);
        }
        break;
      }
    }
    return std::move(out_);
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void CopyString() {
    out_.push_back(text_[pos_++]);
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      out_.push_back(c);
      if (c == '\\' && pos_ < text_.size()) {
        out_.push_back(text_[pos_++]);
      } else if (c == '"') {
        return;
      }
    }
  }

  // Skips a comment at pos_ and returns true, or returns false when "/" starts none.
  bool SkipComment() {
    if (pos_ + 1 >= text_.size()) return false;
    if (text_[pos_ + 1] == '/') {
      const auto end = text_.find('\n', pos_);
      pos_ = end == std::string_view::npos ? text_.size() : end;
      out_.push_back(' ');
      return true;
    }
    if (text_[pos_ + 1] == '*') {
      const auto end = text_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      out_.push_back(' ');
      return true;
    }
    return false;
  }

  bool NextSignificantClosesContainer() const {
    std::size_t at = pos_ + 1;
    while (at < text_.size()) {
      const char c = text_[at];
      if (IsBlank(c)) {
        ++at;
      } else if (c == '/' && at + 1 < text_.size() && text_[at + 1] == '/') {
        const auto end = text_.find('\n', at);
        at = end == std::string_view::npos ? text_.size() : end;
      } else if (c == '/' && at + 1 < text_.size() && text_[at + 1] == '*') {
        const auto end = text_.find("*/", at + 2);
        at = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return c == '}' || c == ']';
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string LenientJson::ToStrict(std::string_view text) {
  return StrictJsonRewriter(text).Rewrite();
}

std::optional<LenientJson::Json> LenientJson::Parse(std::string_view text) {
  const std::string strict = ToStrict(text);
  Json value = Json::parse(strict, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<LenientJson::Json> LenientJson::Parse(std::string_view text,
                                                    std::string& parseError) {
  const std::string strict = StrictJsonRewriter(text).Rewrite();
  try {
    return Json::parse(strict);
  } catch (const Json::parse_error& e) {
    parseError = e.what();
    return std::nullopt;
  }
}

const LenientJson::Json* LenientJson::FindIgnoreCase(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (AsciiText::EqualsIgnoreCase(it.key(), key)) found = &it.value();
  }
  return found;
}

}  // namespace kovra
