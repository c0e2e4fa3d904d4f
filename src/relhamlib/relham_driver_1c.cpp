// The scalar method switch and the whole-molecule driver of one block.
#include <algorithm>
#include <ostream>

#include "relhamlib/packed_matrices.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/relham.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

// Runs one scalar kernel on square column-major n x n matrices: 1 is X2C, 2 BSS, 3 DKH, the values
// of rel_method. The order reaches DKH alone. With another code no kernel runs and H, YL and YS
// keep what the caller put there.
void relham_1c(std::int64_t n, std::int64_t method, std::int64_t order, const double* S, const double* T,
               const double* V, const double* W, double* H, double* YL, double* YS) {
    if (method == 1) x2c_ham1e_1c(n, S, T, V, W, H, YL, YS);
    if (method == 2) bss_ham1e_1c(n, S, T, V, W, H, YL, YS);
    if (method == 3) dkh_ham1e_1c(n, S, T, V, W, H, YL, YS, order);
}

std::int64_t x2c_memory_estimate(std::int64_t n, bool two_component) {
    const std::int64_t m = n * (n + 1) / 2, mb = 1048576;
    if (two_component) return 16 * (36 * n * n / mb) + 8 * ((39 * n * n / mb) + (7 * m / mb)) + 1;
    // Each quotient is cut before it is multiplied, so the result moves in steps of 8 MB. For n =
    // 1000: 20000000 / 1048576 gives 19 and 4 * 500500 / 1048576 gives 1, hence 8 * 20 + 1 = 161.
    return 8 * ((20 * n * n / mb) + (4 * m / mb)) + 1;
}

std::int64_t local_x2c_memory_estimate(std::int64_t n, std::int64_t m, bool two_component) {
    const std::int64_t np = n * (n + 1) / 2, mb = 1048576;
    if (two_component) return std::max(40 * n * n, 1152 * m * m) / mb + 8 * (31 * n * n / mb + 7 * np / mb) + 1;
    // The larger of 29 m^2 and n^2 counts, so the atom block decides once m exceeds roughly n /
    // 5.4.
    return 8 * (n * n / mb + std::max(29 * m * m, n * n) / mb + 4 * np / mb) + 1;
}

void relham_driver_1c(std::int64_t n, std::int64_t order, const std::vector<double>& S, std::vector<double>& T,
                      const std::vector<double>& V, const std::vector<double>& W, bool x2c, bool bss,
                      std::ostream& out) {
    if (x2c)
        out << '\n'
            << lstr("Estimated memory requirements for X2C quantities in MB:", x2c_memory_estimate(n, false))
            << '\n';
    // T is input and result at once; the kernel works on these copies, so the packed T stays
    // intact until the last statement.
    const auto s = square_of_packed(S, n), t = square_of_packed(T, n), v = square_of_packed(V, n),
               w = square_of_packed(W, n);
    std::vector<double> h(std::size_t(n * n)), yl(h.size()), ys(h.size());
    const std::int64_t method = relham_detail::announce_method(order, x2c, bss, " Performing relativistic ", out).code;
    relham_1c(n, method, order, s.data(), t.data(), v.data(), w.data(), h.data(), yl.data(), ys.data());
    // Only the upper triangle of h is read, so h is taken as symmetric. yl and ys end with this
    // call.
    T = packed_of_square(h, n);
}

} // namespace qx
