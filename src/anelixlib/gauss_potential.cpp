/*
 * Evaluates the Coulomb potential of a Cartesian Gaussian at points through a discrete Fourier sum
 * instead of a polynomial expansion. The roots of unity depend on the total degree L alone and are
 * tabulated once; for each point the Boys values are transformed onto them, the moments are built
 * by recursion at the same roots, and the sum over roots joins the two. The tables must share the
 * same L and root order, and the caller owns the work arrays.
 */
#include "anelixlib/gauss_potential.hpp"

#include <array>
#include <cmath>
#include <string>

#include "intlib/boys.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

constexpr double two_pi = 6.283185307179586;
constexpr i64 max_l = 10;
constexpr i64 max_h = (max_l + 1) / 2;

// One term of the Fourier sum: the product of the three moments with the transformed Boys value.
double fourier_sum(i64 L, const cplx* B, const cplx* M, i64 kdim, i64 wdim, i64 l, i64 m, i64 n) {
    const i64 h = (L + 1) / 2;
    const auto at = [&](i64 k, i64 w, i64 dir) { return M[k + (kdim + 1) * (w + (wdim + 1) * dir)]; };
    double v = 0;
    for (i64 w = h; w >= 0; --w) {
        // The roots 1 and, for odd L, -1 are their own conjugates and count once; the others stand
        // for a pair. L = 3 has four roots and h = 2: w = 0 and w = 2 count once, and w = 1 counts
        // twice to cover w = 3.
        const bool single = w == 0 || (L % 2 == 1 && w == h);
        v += (single ? 1.0 : 2.0) * std::real(B[w] * at(l, w, 0) * at(m, w, 1) * at(n, w, 2));
    }
    return v;
}

} // namespace

bool fill_lmn(i64 i, i64& l, i64& m, i64& n) {
    if (i < 1 || i > 35) {
        return false;
    }
    // the components of degree k follow those of the lower degrees, in the basis functions' own order
    int k = 0;
    i64 first = 1;
    // Advances first to the start of the degree that contains i. For i = 5, first goes 1, 2, 5
    // while k goes 0, 1, 2, so the index is the first component of degree 2.
    while (i >= first + (k + 1) * (k + 2) / 2) {
        first += (k + 1) * (k + 2) / 2;
        ++k;
    }
    const auto e = cartesian_monomials(k)[std::size_t(i - first)];
    l = e[0];
    m = e[1];
    n = e[2];
    return true;
}

void tab_cexp_km(i64 L, cplx* omega) {
    omega[0] = 1.0;
    const i64 h = (L + 1) / 2;
    const double theta = two_pi / double(L + 1);
    const cplx step(std::cos(theta), std::sin(theta));
    for (i64 k = 0; k < h; ++k) {
        omega[k + 1] = omega[k] * step;
        // The upper half is filled by conjugation, which keeps pairs exactly conjugate. For odd L
        // the last pass writes the middle element twice, and the conjugate stays. With L = 0 the
        // loop does not run.
        omega[L - k] = std::conj(omega[k + 1]);
    }
}

void tab_fkj_d0(i64 L, double p, const double a[3], const double d[3], const cplx* omega, cplx* M, i64 kdim,
                i64 wdim, cplx* work) {
    const i64 h = (L + 1) / 2;
    const double K = 1.0 / (2.0 * p);
    const auto wk = [&](i64 k, i64 w) -> cplx& { return work[k + (L + 1) * w]; };
    // These factors do not depend on the direction, so one table serves all three.
    for (i64 w = 0; w <= h; ++w) {
        for (i64 k = 1; k <= L - 1; ++k) {
            wk(k, w) = double(k) * K * (1.0 - omega[w]);
        }
    }
    for (i64 dir = 0; dir < 3; ++dir) {
        const auto at = [&](i64 k, i64 w) -> cplx& { return M[k + (kdim + 1) * (w + (wdim + 1) * dir)]; };
        for (i64 w = 0; w <= h; ++w) {
            at(0, w) = 1.0;
            // For L = 0 the table has room for degree 0 only, and index 1 would land in the next
            // root's slot.
            if (L >= 1) {
                at(1, w) = a[dir] + d[dir] * omega[w];
            }
            for (i64 k = 1; k <= L - 1; ++k) {
                at(k + 1, w) = at(1, w) * at(k, w) + wk(k, w) * at(k - 1, w);
            }
        }
    }
}

void f_k(i64 L, const double* F, const cplx* omega, cplx* B) {
    const i64 h = (L + 1) / 2;
    B[0] = 0.0;
    for (i64 j = 0; j <= L; ++j) {
        B[0] += F[j];
    }
    for (i64 w = 1; w <= h; ++w) {
        B[w] = 0.0;
        for (i64 j = 0; j <= L; ++j) {
            // Powers of a root repeat after L + 1, so the product is reduced to a table index: L =
            // 3, w = 2, j = 3 gives 6 mod 4 = 2.
            B[w] += F[j] * std::conj(omega[(w * j) % (L + 1)]);
        }
    }
    for (i64 w = 0; w <= h; ++w) {
        B[w] /= double(L + 1);
    }
}

void tab_geni_00_k(i64 L, double p, double X, double D2, const cplx* omega, cplx* B, double* F) {
    gammav(p * D2, L, F);
    f_k(L, F, omega, B);
    const double s = std::exp(-X) * two_pi / p;
    for (i64 w = 0; w <= (L + 1) / 2; ++w) {
        B[w] *= s;
    }
}

void gausspot_f(const double A[3], double alpha, i64 l, i64 m, i64 n, i64 npts, std::span<const double> R,
                std::span<double> out) {
    const i64 L = l + m + n, h = (L + 1) / 2;
    // The check precedes any use of the fixed-size tables and also applies when there are no
    // points.
    if (l < 0 || m < 0 || n < 0 || L > max_l) {
        // the work tables hold the moments up to degree 10 only
        quit("gausspot_f: Cartesian powers " + std::to_string(l) + " " + std::to_string(m) + " " +
             std::to_string(n) + " outside the supported range (total at most 10)");
    }
    std::array<cplx, max_l + 2> omega{};
    tab_cexp_km(L, omega.data());
    if (npts < 1) {
        return;
    }
    std::array<double, boys_max_order + 1> F{};
    std::array<cplx, max_h + 1> B{};
    std::array<cplx, (max_l + 1) * (max_h + 1) * 3> M{};
    std::array<cplx, (max_l + 1) * (max_h + 1)> work{};
    const double zero[3] = {0, 0, 0};
    for (i64 p = 0; p < npts; ++p) {
        const double d[3] = {R[std::size_t(3 * p)] - A[0], R[std::size_t(3 * p + 1)] - A[1],
                             R[std::size_t(3 * p + 2)] - A[2]};
        // the single Gaussian is the product case with P = X0 = A and no exponential prefactor
        tab_geni_00_k(L, alpha, 0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2], omega.data(), B.data(),
                      F.data());
        // With zero shifts the first moment is d * omega_w. For l = 1 and m = n = 0 the roots are
        // 1 and -1, B is (F0 + F1) / 2 and (F0 - F1) / 2 before the prefactor, and the sum gives
        // d_x * F1.
        tab_fkj_d0(L, alpha, zero, d, omega.data(), M.data(), L, h, work.data());
        out[std::size_t(p)] += fourier_sum(L, B.data(), M.data(), L, h, l, m, n);
    }
}

} // namespace qx
