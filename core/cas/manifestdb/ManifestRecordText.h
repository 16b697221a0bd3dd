#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Builds the text form shared by the manifest records: "Type { A = 1, B = True, C =  }", with
// booleans as "True"/"False" and an absent value as nothing. Used for diagnostics and test output
// only; nothing parses it.
class ManifestRecordText {
 public:
  explicit ManifestRecordText(std::string_view typeName);

  ManifestRecordText& Add(std::string_view name, std::string_view value);
  ManifestRecordText& Add(std::string_view name, const char* value) {
    return Add(name, std::string_view(value));
  }
  ManifestRecordText& Add(std::string_view name, const std::string& value) {
    return Add(name, std::string_view(value));
  }
  ManifestRecordText& Add(std::string_view name, bool value);
  ManifestRecordText& Add(std::string_view name, std::int64_t value);
  ManifestRecordText& Add(std::string_view name, std::int32_t value);
  template <class T>
  ManifestRecordText& Add(std::string_view name, const std::optional<T>& value) {
    return value ? Add(name, *value) : Add(name, std::string_view());
  }
  // A list shows as its element count, as in "Files = [2 items]".
  ManifestRecordText& Add(std::string_view name, const std::vector<std::string>& value);
  template <class T>
  ManifestRecordText& Add(std::string_view name, const std::vector<T>& value) {
    return AddCount(name, value.size());
  }

  std::string Str() const { return text_ + " }"; }

 private:
  ManifestRecordText& AddCount(std::string_view name, std::size_t count);

  std::string text_;
  bool first_ = true;
};

}  // namespace kovra
