// The two-component whole-molecule driver of one block.
#include <ostream>

#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "relhamlib/relham.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

// Packed index 1 (k = 2, j = 1) of an n = 2 triangle goes to a[2], the element (1, 2), and its
// negative to a[1], the element (2, 1). The diagonal is written once, without a sign change.
std::vector<double> square_of_packed_antisymmetric(const double* p, std::int64_t n) {
    std::vector<double> a(std::size_t(n * n));
    for (std::int64_t k = 1; k <= n; ++k)
        for (std::int64_t j = 1; j <= k; ++j) {
            const double v = p[k * (k - 1) / 2 + j - 1];
            a[std::size_t((k - 1) * n + j - 1)] = v;
            if (j < k) a[std::size_t((j - 1) * n + k - 1)] = -v;
        }
    return a;
}

// Reads the upper triangle alone and does not antisymmetrise: whatever the lower triangle holds is
// ignored.
std::vector<double> packed_of_square_antisymmetric(const std::vector<double>& a, std::int64_t n) {
    std::vector<double> p(std::size_t(n * (n + 1) / 2));
    for (std::int64_t k = 1; k <= n; ++k)
        for (std::int64_t j = 1; j <= k; ++j)
            p[std::size_t(k * (k - 1) / 2 + j - 1)] = a[std::size_t((k - 1) * n + j - 1)];
    return p;
}

// Needs only the first n rows of hr and hi, that is the alpha-alpha and alpha-beta blocks. The
// outputs must already have room for n(n+1)/2 values each.
void pack_two_component(std::int64_t n, const std::vector<double>& hr, const std::vector<double>& hi,
                        double* T, double* Kx, double* Ky, double* Kz) {
    const std::int64_t m = 2 * n;
    // element (row, column) from 1 of a 2n x 2n part
    const auto at = [m](const std::vector<double>& x, std::int64_t r, std::int64_t c) {
        return x[std::size_t((c - 1) * m + r - 1)];
    };
    for (std::int64_t k = 1; k <= n; ++k)
        for (std::int64_t j = 1; j <= k; ++j) {
            const auto e = std::size_t(k * (k - 1) / 2 + j - 1);
            T[e] = 0.5 * (at(hr, j, k) + at(hr, k, j));
            // A difference without the factor 0.5 is twice the antisymmetric part: Im h(1, 2) =
            // 0.3 and Im h(2, 1) = -0.3 give 0.6. For j = k all three differences vanish, so the
            // spin-orbit diagonals come out as exact zeros for finite input.
            Kz[e] = at(hi, j, k) - at(hi, k, j);
            Ky[e] = at(hr, j, n + k) - at(hr, k, n + j);
            Kx[e] = at(hi, j, n + k) - at(hi, k, n + j);
        }
}

// T, Kx, Ky and Kz are overwritten in place. T is filled through its data pointer and never
// resized here, so it must arrive with its full packed length, whereas the scalar driver assigns a
// new vector.
void relham_driver_2c(std::int64_t n, std::int64_t order, const std::vector<double>& S,
                      std::vector<double>& T, const std::vector<double>& V, const std::vector<double>& W,
                      double* Kx, double* Ky, double* Kz, bool x2c, bool bss, std::ostream& out) {
    if (x2c)
        out << '\n'
            << lstr("Estimated memory requirements for X2C quantities in MB:", x2c_memory_estimate(n, true))
            << '\n';
    const auto s = square_of_packed(S, n), t = square_of_packed(T, n), v = square_of_packed(V, n),
               w = square_of_packed(W, n);
    // The spin-orbit triangles need the sign-changing expansion; the symmetric one used for S, T,
    // V and W would lose the sign of the mirrored elements.
    const auto kx = square_of_packed_antisymmetric(Kx, n), ky = square_of_packed_antisymmetric(Ky, n),
               kz = square_of_packed_antisymmetric(Kz, n);
    // Real and imaginary parts are kept in separate 2n x 2n arrays, hence 4 n^2 values each. Of
    // the six, only hr and hi are used after the kernel call.
    std::vector<double> hr(std::size_t(4 * n * n)), hi(hr.size()), ulr(hr.size()), uli(hr.size()),
        usr(hr.size()), usi(hr.size());
    const std::int64_t method =
        relham_detail::announce_method(order, x2c, bss, " Performing 2c relativistic ", out).code;
    relham_2c(n, method, order, s.data(), t.data(), v.data(), w.data(), kx.data(), ky.data(), kz.data(),
              hr.data(), hi.data(), ulr.data(), uli.data(), usr.data(), usi.data());
    pack_two_component(n, hr, hi, T.data(), Kx, Ky, Kz);
}

} // namespace qx
