/*
 * Builds the record text by appending to one string. The typed overloads turn their value into
 * text and end in the string_view overload, which alone writes separators, so the format is
 * decided there.
 */
#include "core/cas/manifestdb/ManifestRecordText.h"

#include <fmt/format.h>

namespace kovra {

ManifestRecordText::ManifestRecordText(std::string_view typeName)
    : text_(std::string(typeName) + " {") {}

ManifestRecordText& ManifestRecordText::Add(std::string_view name, std::string_view value) {
  // The first field follows the opening brace after a space, later ones after a comma: "T { A = 1,
  // B = True".
  text_.append(first_ ? " " : ", ");
  first_ = false;
  text_.append(name);
  text_.append(" = ");
  text_.append(value);
  return *this;
}

ManifestRecordText& ManifestRecordText::Add(std::string_view name, bool value) {
  return Add(name, std::string_view(value ? "True" : "False"));
}

ManifestRecordText& ManifestRecordText::Add(std::string_view name, std::int64_t value) {
  // The formatted temporary lives until the call returns, and Add copies its characters.
  return Add(name, std::string_view(fmt::format("{}", value)));
}

ManifestRecordText& ManifestRecordText::Add(std::string_view name, std::int32_t value) {
  return Add(name, static_cast<std::int64_t>(value));
}

ManifestRecordText& ManifestRecordText::Add(std::string_view name,
                                            const std::vector<std::string>& value) {
  return AddCount(name, value.size());
}

ManifestRecordText& ManifestRecordText::AddCount(std::string_view name, std::size_t count) {
  return Add(name, std::string_view(fmt::format("[{} items]", count)));
}

}  // namespace kovra
