#include "core/cas/filemeta/ChunkListJson.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/cas/filemeta/JsonArrayText.h"
#include "core/common/AsciiText.h"

namespace kovra {
namespace {

enum class ChunkField { None, ChunkId, Offset, Length };

ChunkField FieldOfName(std::string_view name) {
  // The writer's own spellings come first so the common case needs no case folding.
  if (name == "ChunkId") return ChunkField::ChunkId;
  if (name == "Offset") return ChunkField::Offset;
  if (name == "Length") return ChunkField::Length;
  if (AsciiText::EqualsIgnoreCase(name, "chunkid") || AsciiText::EqualsIgnoreCase(name, "chunk_id") ||
      AsciiText::EqualsIgnoreCase(name, "id") || AsciiText::EqualsIgnoreCase(name, "chunk")) {
    return ChunkField::ChunkId;
  }
  if (AsciiText::EqualsIgnoreCase(name, "offset")) return ChunkField::Offset;
  if (AsciiText::EqualsIgnoreCase(name, "length") || AsciiText::EqualsIgnoreCase(name, "size")) {
    return ChunkField::Length;
  }
  return ChunkField::None;
}

std::int32_t ClampToInt32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// An integer literal too large for 64 bits arrives as a float; its text tells it apart from 1.5.
bool IsIntegerLiteral(std::string_view raw) {
  if (!raw.empty() && raw.front() == '-') raw.remove_prefix(1);
  if (raw.empty()) return false;
  for (const char c : raw) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Walks the SAX events of one JSON value. Depth 1 is the root array, depth 2 an element object;
// anything deeper is skipped whole.
class ChunkListReader {
 public:
  using Json = nlohmann::json;

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(std::int64_t value) {
    if (!AtMemberValue()) return Scalar();
    if (field_ == ChunkField::Offset) current_.Offset = value;
    if (field_ == ChunkField::Length) current_.Length = ClampToInt32(value);
    return Scalar();
  }
  bool number_unsigned(std::uint64_t value) {
    if (!AtMemberValue()) return Scalar();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (field_ == ChunkField::Offset && value <= kMax) {
      current_.Offset = static_cast<std::int64_t>(value);
    }
    if (field_ == ChunkField::Length) {
      current_.Length = ClampToInt32(static_cast<std::int64_t>(std::min(value, kMax)));
    }
    return Scalar();
  }
  bool number_float(double, const std::string& raw) {
    if (AtMemberValue() && field_ == ChunkField::Length && IsIntegerLiteral(raw)) {
      current_.Length = ClampToInt32(raw.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                                        : std::numeric_limits<std::int64_t>::max());
    }
    return Scalar();
  }
  bool string(std::string& value) {
    if (AtMemberValue() && field_ == ChunkField::ChunkId) {
      current_.ChunkId = std::move(value);
      hasId_ = true;
    }
    return Scalar();
  }
  bool binary(Json::binary_t&) { return Scalar(); }

  bool key(std::string& name) {
    if (depth_ == 2) field_ = FieldOfName(name);
    return true;
  }

  bool start_object(std::size_t) {
    if (depth_ == 0) return NotAnArray();
    if (depth_ == 1) {
      current_ = ChunkRef{};
      hasId_ = false;
    }
    field_ = ChunkField::None;
    ++depth_;
    return true;
  }
  bool end_object() {
    if (--depth_ == 1 && hasId_ && !current_.ChunkId.empty()) chunks_.push_back(std::move(current_));
    return true;
  }
  bool start_array(std::size_t) {
    field_ = ChunkField::None;
    ++depth_;
    return true;
  }
  bool end_array() {
    if (--depth_ == 0) {
      complete_ = true;
      return false;  // Nothing after the list's closing bracket is looked at.
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<std::vector<ChunkRef>> Result() {
    if (notArray_) return std::vector<ChunkRef>{};
    if (!complete_) return std::nullopt;
    return std::move(chunks_);
  }

 private:
  bool AtMemberValue() const { return depth_ == 2 && field_ != ChunkField::None; }

  // A plain value: at the top it means the text is no array; as a member value it uses up the
  // member name.
  bool Scalar() {
    if (depth_ == 0) return NotAnArray();
    if (depth_ == 2) field_ = ChunkField::None;
    return true;
  }
  bool NotAnArray() {
    notArray_ = true;
    return false;
  }

  int depth_ = 0;
  ChunkField field_ = ChunkField::None;
  ChunkRef current_;
  bool hasId_ = false;
  bool complete_ = false;
  bool notArray_ = false;
  std::vector<ChunkRef> chunks_;
};

// Reads exactly the form Serialize writes, which is what nearly every stored row holds, without
// the general reader's per-token allocations. Anything else gives false and goes to the general
// reader, so both paths give the same result.
class CanonicalChunkListReader {
 public:
  explicit CanonicalChunkListReader(std::string_view text) : text_(text) {}

  bool Read(std::vector<ChunkRef>& chunks) {
    if (!Take("[")) return false;
    if (Take("]")) return true;
    do {
      ChunkRef chunk;
      if (!Take("{\"ChunkId\":\"") || !ReadId(chunk.ChunkId) || !Take("\",\"Offset\":") ||
          !ReadInteger(chunk.Offset) || !Take(",\"Length\":") || !ReadInteger(chunk.Length) ||
          !Take("}")) {
        return false;
      }
      chunks.push_back(std::move(chunk));
    } while (Take(","));
    return Take("]");
  }

 private:
  bool Take(std::string_view part) {
    if (text_.substr(at_, part.size()) != part) return false;
    at_ += part.size();
    return true;
  }

  bool ReadId(std::string& id) {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_];
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
      ++at_;
    }
    if (at_ == start || at_ == text_.size()) return false;
    id.assign(text_.substr(start, at_ - start));
    return true;
  }

  template <class T>
  bool ReadInteger(T& value) {
    const char* first = text_.data() + at_;
    const char* last = text_.data() + text_.size();
    // JSON allows neither a plus sign nor leading zeros.
    if (first == last || *first == '+') return false;
    const char* digits = *first == '-' ? first + 1 : first;
    if (digits + 1 < last && digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9') return false;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || (end < last && (*end == '.' || *end == 'e' || *end == 'E'))) {
      return false;
    }
    at_ += static_cast<std::size_t>(end - first);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string ChunkListJson::Serialize(const std::vector<ChunkRef>& chunks) {
  if (chunks.empty()) return "[]";
  std::string out;
  out.reserve(chunks.size() * 112);
  out.push_back('[');
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"ChunkId\":";
    JsonArrayText::AppendString(out, chunks[i].ChunkId);
    fmt::format_to(std::back_inserter(out), ",\"Offset\":{},\"Length\":{}}}", chunks[i].Offset,
                   chunks[i].Length);
  }
  out.push_back(']');
  return out;
}

std::optional<std::vector<ChunkRef>> ChunkListJson::TryDeserialize(std::string_view text) {
  if (AsciiText::IsBlank(text)) return std::vector<ChunkRef>{};
  std::vector<ChunkRef> chunks;
  if (CanonicalChunkListReader(text).Read(chunks)) return chunks;
  ChunkListReader reader;
  nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                            /*strict=*/false, /*ignore_comments=*/false);
  return reader.Result();
}

}  // namespace kovra
