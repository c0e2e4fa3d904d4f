#pragma once
// The stream a routine's lines go to: the one its caller handed in, else the run's standard output (the
// stream of unit 6), so that lines of a caller that handed none keep their order with unit-6 writes.
#include "utilib/fortran_unit.hpp"

#include <ostream>

namespace qx {

inline std::ostream& handed_or_run_stream(std::ostream* out) {
    return out != nullptr ? *out : fio::output_stream();
}

} // namespace qx
