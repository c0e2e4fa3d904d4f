#include "lmolib/natural_orbitals.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}

// Eigenvalues (ascending) and eigenvectors (in a, column-major) of the symmetric n x n matrix a.
std::vector<double> symmetric_eigen(std::vector<double>& a, i64 n, const char* what) {
    std::vector<double> w(sz(n));
    if (n == 0) return w;
    i64 info = 0;
    double q = 0.0;
    dsyev('V', 'L', n, a.data(), n, w.data(), &q, -1, info);
    std::vector<double> work(sz(std::max<i64>(1, static_cast<i64>(q))));
    dsyev('V', 'L', n, a.data(), n, w.data(), work.data(), static_cast<i64>(work.size()), info);
    if (info != 0) quit(std::string("nomake: diagonalisation of ") + what + " failed");
    return w;
}

// U f(s) U^T for the eigen-decomposition (u, s).
std::vector<double> matrix_function(const std::vector<double>& u, const std::vector<double>& s, i64 n,
                                    double (*f)(double)) {
    std::vector<double> us(u), r(sz(n * n), 0.0);
    for (i64 k = 0; k < n; ++k)
        dscal(n, f(s[sz(k)]), &us[sz(k * n)], 1);
    if (n > 0) dgemm('N', 'T', n, n, n, 1.0, us.data(), n, u.data(), n, 0.0, r.data(), n);
    return r;
}
} // namespace

natural_orbitals_result nomake(const std::vector<double>& s, const std::vector<double>& d, i64 n, bool print,
                               std::ostream& out) {
    if (print) out << "\n CONSTRUCTING NATURAL ORBITALS ...\n\n";
    if (print) fput(out, "(2a)", "    irrep  ", "a   ");
    natural_orbitals_result r;
    if (n == 0) return r;
    std::vector<double> u(s);
    const std::vector<double> sv = symmetric_eigen(u, n, "the overlap");
    if (sv.front() <= 0.0) quit("nomake: the overlap matrix is not positive definite");
    const auto half = matrix_function(u, sv, n, [](double x) { return std::sqrt(x); });
    const auto mhalf = matrix_function(u, sv, n, [](double x) { return 1.0 / std::sqrt(x); });
    std::vector<double> t(sz(n * n)), a(sz(n * n));
    dgemm('N', 'N', n, n, n, 1.0, d.data(), n, half.data(), n, 0.0, t.data(), n);
    dgemm('N', 'N', n, n, n, 1.0, half.data(), n, t.data(), n, 0.0, a.data(), n);
    for (i64 i = 0; i < n; ++i)
        r.trace += a[sz(i * n + i)];
    if (print) fput(out, "(a,f18.12)", "      tr[ S**1/2 D S**1/2 ] :", r.trace);
    std::vector<double> w = symmetric_eigen(a, n, "S**1/2 D S**1/2");
    std::vector<double> c(sz(n * n));
    dgemm('N', 'N', n, n, n, 1.0, mhalf.data(), n, a.data(), n, 0.0, c.data(), n);
    // descending occupations; a stable order keeps degenerate NOs as the diagonaliser returned them
    std::vector<i64> idx(sz(n));
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](i64 x, i64 y) { return w[sz(x)] > w[sz(y)]; });
    r.occ.resize(sz(n));
    r.cno.resize(sz(n * n));
    for (i64 k = 0; k < n; ++k) {
        r.occ[sz(k)] = w[sz(idx[sz(k)])];
        std::copy_n(&c[sz(idx[sz(k)] * n)], n, &r.cno[sz(k * n)]);
        r.sum_sq += r.occ[sz(k)] * r.occ[sz(k)];
    }
    if (print) {
        fput(out, "(a,f18.12)", "        occupation of NO's  :", r.occ[0]);
        for (i64 k = 1; k < n; ++k)
            fput(out, "(29x,f18.12)", r.occ[sz(k)]);
        fput(out, "(a,f18.12)",
             "    Sum(occupation of NO's) :", std::accumulate(r.occ.begin(), r.occ.end(), 0.0));
    }
    return r;
}

i64 electron_count(const std::vector<double>& occ) {
    return static_cast<i64>(std::llround(std::accumulate(occ.begin(), occ.end(), 0.0)));
}

double natural_s_squared(i64 na, i64 nb, double sum_sq) {
    const double dn = static_cast<double>(na - nb);
    return 0.25 * dn * dn + static_cast<double>(na + nb) - 0.5 * sum_sq;
}

void print_natural_s_squared(i64 na, i64 nb, double sum_sq, std::ostream& out) {
    out << '\n' << lstr("<S*S>", natural_s_squared(na, nb, sum_sq));
}

} // namespace qx
