/*
 * Keeps a weighted history of arrays on a sequential unit, one record per step. Reading starts at
 * the unit's current position and does not rewind, so a read with count k leaves the unit just
 * before record k, where the write of the same count puts the new array. Each write then rewinds
 * for the next read. Any I/O failure ends in quit.
 */
#include "dftlib/xc_history.hpp"

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

#include <cstring>
#include <new>
#include <ostream>
#include <vector>

namespace qx {

namespace {

[[noreturn]] void io_failure(const char* what, std::int64_t unit, int status) {
    fio::output_stream() << fstr("(a,i3,a)", what, unit, " failed <rw_diff_array>!")
                         << lstr("Iostatus = ", status);
    quit("I/O error in rw_diff_array");
}

void read_one(double* array, std::int64_t n, std::int64_t unit) {
    std::vector<std::byte> rec;
    const int st = fio::read_record(unit, rec);
    if (st != 0) io_failure("Reading of unit ", unit, st);
    // A record shorter than n values is reported as status 1; a longer one is accepted and only
    // its first n values are used.
    if (rec.size() < std::size_t(n) * sizeof(double)) io_failure("Reading of unit ", unit, 1);
    if (n > 0) std::memcpy(array, rec.data(), std::size_t(n) * sizeof(double));
}

} // namespace

void rw_diff_array(double* array, const double* weights, double scale, bool write, std::int64_t n,
                   std::int64_t count, std::int64_t unit) {
    if (write) {
        if (count == 1) {
            const int st = fio::rewind(unit);
            if (st != 0) io_failure("Rewind of unit ", unit, st);
        }
        const auto* bytes = reinterpret_cast<const std::byte*>(array);
        const int st =
            fio::write_record(unit, {bytes, std::size_t(std::max<std::int64_t>(n, 0)) * sizeof(double)});
        if (st != 0) io_failure("Writing to unit ", unit, st);
        const int sr = fio::rewind(unit);
        if (sr != 0) io_failure("Rewind of unit ", unit, sr);
        return;
    }
    read_one(array, n, unit);
    // The first record lands directly in array and is scaled there, so the scratch buffer is
    // needed only from count 3 on.
    if (n > 0) dscal(n, weights[0] * scale, array, 1);
    if (count < 3) return;
    std::vector<double> diff_array_l;
    try {
        diff_array_l.resize(std::size_t(std::max<std::int64_t>(n, 0)));
    } catch (const std::bad_alloc&) {
        afail(1, "diff_array_l", "rw_diff_array");
    }
    // With count 4 this adds records 2 and 3, using weights[1] and weights[2].
    for (std::int64_t i = 2; i <= count - 1; ++i) {
        read_one(diff_array_l.data(), n, unit);
        if (n > 0) daxpy(n, weights[i - 1] * scale, diff_array_l.data(), 1, array, 1);
    }
}

} // namespace qx
