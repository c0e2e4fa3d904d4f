#include "ufflib/uff_stop.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace qx::uff {

void stop_run(std::string_view lines, std::string_view stop_text) {
    std::cout << lines;
    std::cout.flush();
    std::fflush(stdout);
    if (!stop_text.empty()) std::cerr << stop_text << '\n';
    std::cerr.flush();
    throw stop(std::string(stop_text.empty() ? lines : stop_text));
}

} // namespace qx::uff
