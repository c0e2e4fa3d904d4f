#include "sparselib/sparse_trace.hpp"

#include <ostream>

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx::sparse_trace {
// sparse_to_full, which prints the line, is handed no stream: the stream behind unit 6 takes it.
void to_full(std::string_view format, std::int64_t nrow, std::int64_t ncol) {
    fio::output_stream() << lstr("format:", format) << lstr("nrow,ncol:", nrow, ncol);
}
} // namespace qx::sparse_trace
