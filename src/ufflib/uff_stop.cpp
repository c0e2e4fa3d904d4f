#include "ufflib/uff_stop.hpp"

#include "utilib/fortran_format.hpp"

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

void capacity_stop(std::string_view line, std::string_view label, std::int64_t capacity) {
    stop_run(fstr("(a)", line) + fstr("(a,i6)", label, capacity));
}

} // namespace qx::uff
