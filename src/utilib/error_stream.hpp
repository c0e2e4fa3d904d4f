#pragma once
// The stream behind unit 0, the run's standard error, for the stop messages of routines that hold no
// stream (the console layer of fortran_unit.cpp maps it).
#include <iosfwd>

namespace qx::fio {

std::ostream& error_stream();

} // namespace qx::fio
