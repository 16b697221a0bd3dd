#include <memory>
#include <string>
#include <vector>

#include "cli/ActivityCommand.h"
#include "cli/ActivityRunRecorder.h"
#include "cli/AutonoteCommand.h"
#include "cli/AutosaveCommand.h"
#include "cli/CliHost.h"
#include "cli/ConfigCommand.h"
#include "cli/DeleteCommand.h"
#include "cli/DiffCommand.h"
#include "cli/DiffFileCommand.h"
#include "cli/DiffTextCommand.h"
#include "cli/ExtractCommand.h"
#include "cli/FuseCommand.h"
#include "cli/GcCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/InitCommand.h"
#include "cli/NoteCommand.h"
#include "cli/RepairCommand.h"
#include "cli/RestoreCommand.h"
#include "cli/SaveCommand.h"
#include "cli/SpaceCommand.h"
#include "cli/ValidateCommand.h"
#include "cli/VerifyCommand.h"
#include "cli/VersionCommand.h"

namespace {

// Lookup walks the table in this order; the global usage sorts it by name.
kovra::CliCommandTable CreateCommands() {
  kovra::CliCommandTable commands;
  commands.push_back(std::make_unique<kovra::SaveCommand>());
  commands.push_back(std::make_unique<kovra::ExtractCommand>());
  commands.push_back(std::make_unique<kovra::RestoreCommand>());
  commands.push_back(std::make_unique<kovra::InitCommand>());
  commands.push_back(std::make_unique<kovra::NoteCommand>());
  commands.push_back(std::make_unique<kovra::FuseCommand>());
  commands.push_back(std::make_unique<kovra::VersionCommand>());
  commands.push_back(std::make_unique<kovra::ActivityCommand>());
  commands.push_back(std::make_unique<kovra::ConfigCommand>());
  commands.push_back(std::make_unique<kovra::SpaceCommand>());
  commands.push_back(std::make_unique<kovra::HistoryCommand>());
  commands.push_back(std::make_unique<kovra::DeleteCommand>());
  commands.push_back(std::make_unique<kovra::GcCommand>());
  commands.push_back(std::make_unique<kovra::DiffCommand>());
  commands.push_back(std::make_unique<kovra::DiffFileCommand>());
  commands.push_back(std::make_unique<kovra::DiffTextCommand>());
  commands.push_back(std::make_unique<kovra::VerifyCommand>());
  commands.push_back(std::make_unique<kovra::ValidateCommand>());
  commands.push_back(std::make_unique<kovra::RepairCommand>());
  commands.push_back(std::make_unique<kovra::AutosaveCommand>());
  commands.push_back(std::make_unique<kovra::AutonoteCommand>());
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  kovra::ActivityRunRecorder recorder;
  return kovra::CliHost::Main(args, &CreateCommands, &recorder);
}
