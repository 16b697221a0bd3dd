/*
 * Sets up the current directory as a Kovra workspace, or reports that it already is one, and turns
 * each outcome into an exit code. Run refuses arguments first, then looks for the Kovra root
 * directory, and calls InitService when that check does not find one. Success text goes to
 * standard output, while the failure paths return the code that CliFailureReport gives.
 */
#include "cli/InitCommand.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "cli/CliFailureReport.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/init/InitService.h"

namespace kovra {

std::string_view InitCommand::Usage() const {
  return "Usage:\r\n"
         "  kovra init\r\n"
         "\r\n"
         "Notes:\r\n"
         "  - Creates the .kovra directory if it does not exist.\r\n"
         "  - Creates kovraignore.json with default patterns if it does not exist.\r\n"
         "  - Creates the current-space file with the default space name.";
}

int InitCommand::Run(const std::vector<std::string>& args, std::stop_token stop) {
  if (!args.empty()) {
    return CliFailureReport::Usage("Error: init does not take any arguments.\n" +
                                   std::string(Usage()) + "\n");
  }
  const std::string w = std::filesystem::current_path().string();
  // With an error_code the check does not throw: a root that is missing or cannot be examined
  // counts as absent, and the run goes on to InitService.
  std::error_code error;
  if (std::filesystem::is_directory(KovraPaths::GetKovraRoot(w), error)) {
    std::cout << "Kovra workspace already initialized.\n" << "Root : " << w << "\n" << std::flush;
    return CliExitCodeClassifier::kSuccess;
  }
  try {
    InitService::Initialize(w, stop);
  } catch (const OperationCanceledError&) {
    return CliFailureReport::Canceled("Initialization was canceled.\n");
  } catch (const std::exception& failure) {
    // Any failure of the initialisation is 1, whatever its words.
    return CliFailureReport::Failed("Error during initialization: " + std::string(failure.what()) +
                                    "\n");
  }
  std::cout << "Kovra workspace initialized.\n" << "Root : " << w << "\n" << std::flush;
  return CliExitCodeClassifier::kSuccess;
}

}  // namespace kovra
