#include "core/autonote/AutonoteSection.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/EscapedPathText.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

constexpr std::string_view kCommentOpening = "<!--";

// A name from a snapshot as text of one line of the note. Line breaks are escaped as in every
// path kovra shows, so no name can end a line early and pass for a marker line; and the "<" of
// "<!--" becomes "\x3C", so no name opens a Markdown comment, which would hide the rest of the
// note wherever it is rendered. Backslashes are doubled, so the text still maps back to the name.
std::string AutonoteLineText(std::string_view name) {
  std::string text = EscapedPathText::Of(name);
  for (auto at = text.find(kCommentOpening); at != std::string::npos;
       at = text.find(kCommentOpening, at + 1)) {
    text.replace(at, 1, "\\x3C");
  }
  return text;
}

void AppendPaths(std::string& text, std::string_view heading, std::int64_t count,
                 const std::vector<std::string>& paths) {
  if (count == 0) return;
  text += fmt::format("\n### {} ({})\n", heading, count);
  for (const auto& path : paths) text += fmt::format("- {}\n", AutonoteLineText(path));
  const auto listed = static_cast<std::int64_t>(paths.size());
  if (count > listed) text += fmt::format("... {} more\n", count - listed);
}

bool IsMarkerLine(std::string_view line, std::string_view marker) {
  return AsciiText::Trim(line) == marker;
}

// The begin of the last complete section's first line and the end of its last line (before the
// line break), or none.
std::optional<std::pair<std::size_t, std::size_t>> FindLastSection(std::string_view text) {
  std::optional<std::pair<std::size_t, std::size_t>> last;
  std::optional<std::size_t> open;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (IsMarkerLine(line, AutonoteSection::kBeginMarker)) {
      open = start;
    } else if (open && IsMarkerLine(line, AutonoteSection::kEndMarker)) {
      // A carriage return ending the marker line belongs to the line break, which stays.
      const std::size_t lineEnd = (end > start && text[end - 1] == '\r') ? end - 1 : end;
      last = std::make_pair(*open, lineEnd);
      open.reset();
    }
    start = next;
  }
  return last;
}

std::string AppendSection(std::string_view current, std::string_view section) {
  if (current.empty()) return std::string(section);
  std::string text(current);
  if (text.back() != '\n' && text.back() != '\r') text += '\n';
  text += '\n';
  text += section;
  return text;
}

}  // namespace

std::string AutonoteSection::Format(const AutonoteChanges& changes, std::string_view secondaryId,
                                    std::int64_t utcTicks, AutonoteFormat format) {
  const UtcDateTime t = UtcTicks::ToDateTime(utcTicks);
  std::string text(kBeginMarker);
  text += fmt::format("\n## AutoNote {:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC\n", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
  text += fmt::format("Compared with: {}\n\n", AutonoteLineText(secondaryId));
  text += fmt::format("Added   : {}\nChanged : {}\nDeleted : {}\n", changes.Added, changes.Changed,
                      changes.Deleted);
  if (format == AutonoteFormat::Detail) {
    AppendPaths(text, "Added", changes.Added, changes.AddedPaths);
    AppendPaths(text, "Changed", changes.Changed, changes.ChangedPaths);
    AppendPaths(text, "Deleted", changes.Deleted, changes.DeletedPaths);
  }
  text += kEndMarker;
  text += '\n';
  return text;
}

std::string AutonoteSection::Place(std::string_view current, std::string_view section,
                                   AutonoteWriteMode mode) {
  switch (mode) {
    case AutonoteWriteMode::Overwrite:
      return std::string(section);
    case AutonoteWriteMode::Replace:
      if (const auto found = FindLastSection(current)) {
        std::string_view body = section;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        std::string text(current.substr(0, found->first));
        text += body;
        text += current.substr(found->second);
        return text;
      }
      return AppendSection(current, section);
    case AutonoteWriteMode::Append:
      break;
  }
  return AppendSection(current, section);
}

}  // namespace kovra
