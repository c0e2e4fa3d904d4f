// Diagonalisation and eigenvalue modification of a packed Hessian.
#include "vibraxlib/hessian_eigen.hpp"

#include "algebralib/diag_step.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/rdiag.hpp"
#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <vector>

namespace qx {

void diagiv(const double* h, double* v, double* e, std::int64_t n, double thr) {
    if (n < 1) return;
    const auto un = static_cast<std::size_t>(n);
    // rdiag takes a writable matrix and h is const, so it gets a copy of the n(n+1)/2 packed
    // elements.
    std::vector<double> a(h, h + un * (un + 1) / 2);
    std::fill(v, v + un * un, 0.0);
    for (std::size_t i = 0; i < un; ++i)
        v[i * un + i] = 1.0;
    const mpiparam own;
    rdiag(a.data(), v, e, n, thr, false, -1, own);
    order(e, v, n);
}

void eighess(const double* h, std::string_view title, double* eig, double* eigvec, std::int64_t n, double thr,
             std::ostream& out) {
    const auto un = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    // For n below 1 un is 0, nothing is filled, diagiv returns at once and only the title line has
    // content.
    std::fill(eig, eig + un, 0.0);
    std::fill(eigvec, eigvec + un * un, 0.0);
    diagiv(h, eigvec, eig, n, thr);
    out << fstr("(/,a,a,a)", "Eigenvalues of ", title, " : ")
        << fstr("(5(1x,1pd12.5))", std::span<const double>(eig, un)) << std::flush;
}

void modeig(double alpha, double beta, double gamma, double* eig, const double* eigvec, double* h,
            std::int64_t n, std::ostream& out) {
    out << fstr("(a,a,f5.2,a,f5.2,a,f5.2,a)", "<UFF<-modeig> Modify eigenvalues of hessian ", "with f(x)=x*(",
                alpha, "+", beta, "*exp(-", gamma, "*x))");
    if (n < 1) return;
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < un; ++i)
        eig[i] = eig[i] * (alpha + beta * std::exp(-gamma * eig[i]));
    std::vector<double> b(eigvec, eigvec + un * un), m(un * un, 0.0);
    // Scaling column j of the copy by eig[j] forms V diag(eig), so a single product with the
    // untouched V^T completes the matrix.
    for (std::size_t j = 0; j < un; ++j)
        dscal(n, eig[j], &b[j * un], 1);
    dgemm('N', 'T', n, n, n, 1.0, b.data(), n, eigvec, n, 0.0, m.data(), n);
    for (std::size_t i = 0; i < un; ++i)
        for (std::size_t j = 0; j <= i; ++j)
            h[i * (i + 1) / 2 + j] = m[j * un + i];
}

} // namespace qx
