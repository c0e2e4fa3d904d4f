#pragma once
// The handler of invalid arguments to BLAS and LAPACK routines reports on the stream the program names.
#include <ostream>

namespace qx {

// The stream of the handler's report line (none: the stop message of quit alone).
void set_blas_error_stream(std::ostream* out);

} // namespace qx
