#pragma once
// Where the programs find their installation directory (basis-set library, parameter files).
#include <filesystem>
#include <string>

namespace qx {

// The share/ directory of the build or install tree that holds the executable exe: the first
// directory share/ holding basen/ found in exe's folder or one of its parents (build/share beside
// build/src/<program>/, prefix/share beside prefix/bin/). Empty when there is none.
std::string share_beside(const std::filesystem::path& exe);

// $QUIVRDIR when it is set and not blank, otherwise share_beside() of the running program; empty when
// neither gives a directory.
std::string quivrdir();

} // namespace qx
