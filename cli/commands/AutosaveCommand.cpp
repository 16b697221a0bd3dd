#include "cli/commands/AutosaveCommand.h"

#include <iostream>

#include "cli/commands/SaveCommand.h"
#include "cli/host/CliOptionValue.h"
#include "core/activity/SensitiveOptions.h"
#include "core/common/AsciiText.h"

namespace kovra {

std::string_view AutosaveCommand::Usage() const {
  return "Usage:\n"
         "  kovra autosave [--full] [--space <space>] [-m <message> | --message <message>]\n"
         "\n"
         "Options:\n"
         "  --full           Fully reprocess all files, ignoring any existing file meta cache.\n"
         "\n"
         "  --space <space>  Use the specified space instead of the current space.\n"
         "\n"
         "  -m, --message    Write a note to <id>/note.md of the new snapshot.\n"
         "                   If omitted, an empty <id>/note.md is created.\n"
         "\n"
         "Notes:\n"
         "  - When nothing changed since the latest snapshot of the space, no snapshot is kept\n"
         "    and 'No changes since <id>.' is printed (exit code 0).\n";
}

int AutosaveCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  const auto usageError = [this](const std::string& line) {
    std::cerr << line << "\n" << Usage() << std::flush;
    return 2;
  };
  SaveCommand::Options options;
  options.SkipWhenUnchanged = true;
  bool messageSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (AsciiText::EqualsIgnoreCase(arg, "--full")) {
      options.Full = true;
    } else if (AsciiText::EqualsIgnoreCase(arg, "--space")) {
      if (!hasValue) return usageError("Error: --space requires a value.");
      if (const auto error = CliOptionValue::Assign(options.Space, "--space", args[++i])) {
        return usageError("Error: " + *error);
      }
    } else if (SensitiveOptions::IsSaveMessageOption(arg)) {
      if (!hasValue) return usageError("Error: -m/--message requires a value.");
      if (const auto error = CliOptionValue::Once(messageSeen, "-m/--message")) {
        return usageError("Error: " + *error);
      }
      options.Message = args[++i];
    } else {
      return usageError("Error: " + CliOptionValue::UnknownOption(arg));
    }
  }
  return SaveCommand::RunParsed(options, Usage(), stop);
}

}  // namespace kovra
