#include "cli/commands/InitCommand.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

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
    std::cerr << "Error: init does not take any arguments.\n" << Usage() << "\n" << std::flush;
    return 2;
  }
  const std::string w = std::filesystem::current_path().string();
  std::error_code error;
  if (std::filesystem::is_directory(KovraPaths::GetKovraRoot(w), error)) {
    std::cout << "Kovra workspace already initialized.\n" << "Root : " << w << "\n" << std::flush;
    return 0;
  }
  try {
    InitService::Initialize(w, stop);
  } catch (const OperationCanceledError&) {
    std::cerr << "Initialization was canceled.\n" << std::flush;
    return 130;
  } catch (const std::exception& failure) {
    std::cerr << "Error during initialization: " << failure.what() << "\n" << std::flush;
    return 1;
  }
  std::cout << "Kovra workspace initialized.\n" << "Root : " << w << "\n" << std::flush;
  return 0;
}

}  // namespace kovra
