// Invalid arguments to a BLAS or LAPACK routine end the run: a wrong dimension means the computation
// around it is wrong, and going on would only produce wrong numbers.
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include "relaxlib/xerbla.hpp"

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {
// The math library calls the handler with no stream of its own: the program names the run's stream.
std::ostream* report = nullptr;
} // namespace

void qx::set_blas_error_stream(std::ostream* out) {
    report = out;
}

extern "C" void xerbla_(const char* srname, const int* info, std::size_t len) {
    if (report != nullptr)
        *report << qx::fstr("(' ** On entry to ',a6,' parameter number ',i2,' had ','an illegal value')",
                            std::string(srname, len), static_cast<std::int64_t>(*info))
                << std::flush;
    // The math library's frames lie between here and the program's main, so the stop is reported
    // through quit but ends the process here instead of unwinding through them.
    try {
        qx::quit("Fatal error encountered in blas routine.");
    } catch (const qx::fatal& stop) {
        qx::print_held_stop(stop); // on a team member the report waits for the team's end, which never comes
        if (report != nullptr) report->flush();
        std::exit(1);
    }
}
