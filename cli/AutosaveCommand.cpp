/*
 * Turns the autosave arguments into the options of a save that keeps no snapshot when nothing
 * changed, and hands them to SaveCommand, which does the work. Run parses first, so a refused
 * argument ends the run with a usage error before a save starts.
 */
#include "cli/AutosaveCommand.h"

#include <iostream>

#include "cli/CliFailureReport.h"
#include "cli/CliOptionTable.h"
#include "cli/SaveCommand.h"
#include "core/activity/SensitiveOptions.h"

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
  SaveCommand::Options options;
  // Set here and not by an argument, so it holds for each autosave run; the note about unchanged
  // spaces in Usage rests on it.
  options.SkipWhenUnchanged = true;
  const auto refusal = CliOptionTable()
                           .Flag({"--full"}, options.Full)
                           .Single({"--space"}, "--space", options.Space)
                           .Once({"-m", "--message"}, "-m/--message", options.Message)
                           .MatchedBy(SensitiveOptions::IsSaveMessageOption)
                           .Parse(args);
  if (refusal) {
    // The usage view must become a std::string before it can be joined to the message.
    return CliFailureReport::Usage("Error: " + refusal->Message + "\n" + std::string(Usage()));
  }
  return SaveCommand::RunParsed(options, Usage(), stop);
}

}  // namespace kovra
