#include "utilib/quit.hpp"

#include <cstdio>
#include <iostream>

namespace qx {

[[noreturn]] void quit(std::string_view message) {
    std::cout << '\n' << ' ' << message << '\n' << std::flush;
    std::cerr << ' ' << message << '\n' << std::flush;
    throw fatal(std::string(message));
}

} // namespace qx
