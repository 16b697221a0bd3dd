/*
 * Starts the command line: it prepares the process's file descriptors, copies the arguments and
 * passes them to the host with a command factory and a run recorder. The factory goes over as a
 * function pointer, so main builds no command itself and the table exists only once the host calls
 * for it. The recorder lives on main's stack and is passed by address, so it stays valid until the
 * host returns. The host's result becomes the exit code of the process.
 */
#include <memory>
#include <string>
#include <vector>

#include "cli/commands/ActivityCommand.h"
#include "cli/commands/AutonoteCommand.h"
#include "cli/commands/AutosaveCommand.h"
#include "cli/commands/ConfigCommand.h"
#include "cli/commands/DeleteCommand.h"
#include "cli/commands/DiffCommand.h"
#include "cli/commands/DiffFileCommand.h"
#include "cli/commands/DiffTextCommand.h"
#include "cli/commands/ExtractCommand.h"
#include "cli/commands/FuseCommand.h"
#include "cli/commands/GcCommand.h"
#include "cli/commands/HistoryCommand.h"
#include "cli/commands/InitCommand.h"
#include "cli/commands/NoteCommand.h"
#include "cli/commands/RestoreCommand.h"
#include "cli/commands/SaveCommand.h"
#include "cli/commands/SpaceCommand.h"
#include "cli/commands/ValidateCommand.h"
#include "cli/commands/VerifyCommand.h"
#include "cli/commands/VersionCommand.h"
#include "cli/host/ActivityRunRecorder.h"
#include "cli/host/CliHost.h"
#include "cli/repair/RepairCommand.h"
#include "core/common/fs/DescriptorBudget.h"

namespace {

// Lookup walks the table in this order; the global usage sorts it by name.
kovra::CliCommandTable CreateCommands() {
  // The table owns its commands through unique_ptr, which cannot be copied. They are therefore
  // pushed one by one, since a braced initializer list would have to copy its elements.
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
  // Before anything opens a file or reads a budget: every descriptor budget is a share of this.
  kovra::DescriptorBudget::RaiseToHardLimit();
  kovra::DescriptorBudget::GrowTableAhead();
  // Drops the program name: for "kovra diff a b" argc is 4 and args holds "diff", "a" and "b".
  const std::vector<std::string> args(argv + 1, argv + argc);
  kovra::ActivityRunRecorder recorder;
  return kovra::CliHost::Main(args, &CreateCommands, &recorder);
}
