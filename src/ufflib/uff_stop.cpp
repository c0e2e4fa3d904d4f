/*
 * Both functions end a run by throwing stop; capacity_stop first formats its two message lines and
 * leaves the stop text empty.
 */
#include "ufflib/uff_stop.hpp"

#include "utilib/fortran_format.hpp"

#include <string>

namespace qx::uff {

void stop_run(std::string_view lines, std::string_view stop_text) {
    throw stop(std::string(lines), std::string(stop_text));
}

void capacity_stop(std::string_view line, std::string_view label, std::int64_t capacity) {
    stop_run(fstr("(a)", line) + fstr("(a,i6)", label, capacity));
}

} // namespace qx::uff
