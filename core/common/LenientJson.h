#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Reader for the repository's hand-editable JSON files (config.json, kovraignore.json, the
// activity settings). It accepts what people type: a UTF-8 byte-order mark, // and /* */
// comments, trailing commas; it stops after the first top-level value and ignores what follows.
// Members keep their document order; a later duplicate key wins. Strict JSON elsewhere uses
// nlohmann::json directly. All functions are thread-safe.
class LenientJson {
 public:
  using Json = nlohmann::ordered_json;

  // The first top-level value of `text`, or no result when the text is empty or broken.
  static std::optional<Json> Parse(std::string_view text);
  // As Parse; when there is no result, `parseError` holds the parser's message.
  static std::optional<Json> Parse(std::string_view text, std::string& parseError);
  // The text rewritten as strict JSON (byte-order mark, comments and trailing commas removed, cut
  // after the first top-level value), for readers that walk the tokens themselves.
  static std::string ToStrict(std::string_view text);
  // The member `key` of `object` compared ignoring ASCII case (the last match in document order
  // wins), or nullptr when `object` is no object or has no such member.
  static const Json* FindIgnoreCase(const Json& object, std::string_view key);
};

}  // namespace kovra
