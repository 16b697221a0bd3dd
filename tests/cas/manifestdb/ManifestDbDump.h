#pragma once

#include <string>

namespace kovra::test {

// Every row of every user table of the SQLite database at `path`, in a stable order, as text; two
// states of a database compare equal exactly when their rows do.
std::string DumpRows(const std::string& path);

}  // namespace kovra::test
