#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kovra::test {

// Everything below `root`, never following a link: "d" for a folder, "f:" + bytes for a file,
// "l:" + target for a link, "p" for anything else; keyed by the "/"-separated relative path.
std::map<std::string, std::string> ListTree(const std::filesystem::path& root);

}  // namespace kovra::test
