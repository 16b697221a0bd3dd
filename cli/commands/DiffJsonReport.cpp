/*
 * Writes a comparison result as an indented JSON object, piece by piece, straight to a C stream.
 * Write builds the header and the summary counts as one string, then streams each path list
 * through WriteArray, so the lists are never joined in memory. Every string value passes through
 * Quote, which uses DecodeAt to read UTF-8 and emits pure ASCII. Commas are placed by hand, so
 * adding, removing or reordering a key means checking the separators around it.
 */
#include "cli/commands/DiffJsonReport.h"

#include <fmt/format.h>

#include <cstdint>

namespace kovra {
namespace {

void AppendUnit(std::string& out, std::uint32_t unit) { out += fmt::format("\\u{:04X}", unit); }

// The code point at `at` and its byte length; an invalid sequence is U+FFFD of length 1.
std::uint32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = 1;
  int extra = 0;
  std::uint32_t cp = 0;
  std::uint32_t min = 0;
  // The lead byte sets how many bytes follow and the smallest code point that length may encode.
  // C3 A9 gives 3 from the lead, then (3 << 6) | 0x29 = 0xE9. Stray continuation bytes, C0, C1 and
  // anything above F4 fall through to the replacement character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // Tests the index of the last byte needed, so a sequence cut off by the end of the text is never
  // read past it.
  if (at + static_cast<std::size_t>(extra) >= text.size()) return 0xFFFD;
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 would decode to 0), values past the Unicode range and encoded
  // surrogates. `length` is still 1 here, so the caller resumes at the very next byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  length = static_cast<std::size_t>(extra) + 1;
  return cp;
}

void WriteText(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

void WriteArray(std::FILE* out, std::string_view key, DiffPathSink& list, bool last) {
  const std::string comma = last ? "" : ",";
  if (list.Count() == 0) {
    WriteText(out, fmt::format("  \"{}\": []{}\n", key, comma));
    return;
  }
  WriteText(out, fmt::format("  \"{}\": [\n", key));
  // The comma depends on this count, so it must equal the number of paths ForEach delivers: with
  // 3, the first two entries end in a comma and the last does not.
  const std::size_t count = list.Count();
  std::size_t index = 0;
  list.ForEach([&](const std::string& path) {
    ++index;
    WriteText(out, "    " + DiffJsonReport::Quote(path) + (index < count ? ",\n" : "\n"));
  });
  WriteText(out, fmt::format("  ]{}\n", comma));
}

}  // namespace

std::string DiffJsonReport::Quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      ++at;
      switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\\': out += "\\\\"; continue;
        case '"': case '&': case '\'': case '+': case '<': case '>': case '`': case 0x7F:
          AppendUnit(out, c);
          continue;
        default:
          if (c < 0x20) {
            AppendUnit(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
          continue;
      }
    }
    std::size_t length = 1;
    const std::uint32_t cp = DecodeAt(text, at, length);
    at += length;
    // Code points beyond 0xFFFF need a surrogate pair: U+1F600 leaves v = 0xF600, which gives D83D
    // and DE00.
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  out.push_back('"');
  return out;
}

void DiffJsonReport::Write(std::FILE* out, const Header& header, const DiffOptions& options,
                           DiffResult& result) {
  std::string head = "{\n";
  // Equal names collapse into a single "space" key, so a reader must accept either that or the
  // left and right pair.
  if (header.LeftSpace == header.RightSpace) {
    head += "  \"space\": " + Quote(header.LeftSpace) + ",\n";
  } else {
    head += "  \"leftSpace\": " + Quote(header.LeftSpace) + ",\n";
    head += "  \"rightSpace\": " + Quote(header.RightSpace) + ",\n";
  }
  head += "  \"left\": " + Quote(header.LeftToken) + ",\n";
  head += "  \"right\": " + Quote(header.RightToken) + ",\n";
  head += "  \"prefix\": " + (options.PathPrefix ? Quote(*options.PathPrefix) : "null") + ",\n";
  head += "  \"summary\": {\n";
  head += fmt::format("    \"rightOnly\": {},\n", result.RightOnly);
  head += fmt::format("    \"leftOnly\": {},\n", result.LeftOnly);
  head += fmt::format("    \"changed\": {},\n", result.Changed);
  // "mtimeChanged" follows only with Detail, so the comma after "unchanged" depends on the same
  // flag.
  head += fmt::format("    \"unchanged\": {}{}\n", result.Unchanged, options.Detail ? "," : "");
  if (options.Detail) head += fmt::format("    \"mtimeChanged\": {}\n", result.MtimeChanged);
  head += "  },\n";
  WriteText(out, head);
  WriteArray(out, "rightOnly", *result.RightOnlyPaths, false);
  WriteArray(out, "leftOnly", *result.LeftOnlyPaths, false);
  WriteArray(out, "changed", *result.ChangedPaths, false);
  if (options.Detail) WriteArray(out, "mtimeChanged", *result.MtimeChangedPaths, false);
  WriteText(out, fmt::format("  \"truncated\": {},\n", result.Truncated ? "true" : "false"));
  WriteText(out, fmt::format("  \"limit\": {}\n", options.ListLimit));
  WriteText(out, "}");
  // Pushes out everything through the closing brace before the trailing newline is written.
  std::fflush(out);
  WriteText(out, "\n");
}

}  // namespace kovra
