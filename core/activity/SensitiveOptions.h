#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kovra {

// The command-line options whose values are the user's own free text: snapshot messages and note
// texts. The save, fuse and note commands match their options with these functions and the
// activity log hides the values of exactly what they match, so a parser and the log cannot drift
// apart: every form a parser accepts is a form the log hides. Pure and thread-safe.
class SensitiveOptions {
 public:
  // What the activity log records in place of a hidden value.
  static constexpr std::string_view kMessagePlaceholder = "<message>";
  static constexpr std::string_view kTextPlaceholder = "<text>";

  // save and autosave: "-m" or "--message", both ignoring ASCII case (save matches every option that way); the
  // message is the next argument.
  static bool IsSaveMessageOption(std::string_view argument);
  // fuse: "-m" exactly or "--message" ignoring ASCII case; the message is the next argument.
  static bool IsFuseMessageOption(std::string_view argument);
  // A message option with its value glued on ("--message=text", "-mtext", any case). No parser
  // accepts these forms, but a user may type them and the failed run is recorded too: gives the
  // length of the option part, after which the log hides the rest.
  static std::optional<std::size_t> AttachedMessageOptionLength(std::string_view argument);
  // note: the actions "append" and "overwrite", ignoring ASCII case; the text follows them.
  static bool IsNoteTextAction(std::string_view argument);
};

}  // namespace kovra
