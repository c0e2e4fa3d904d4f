/*
 * Finds, for each shell pair i >= j, the largest absolute density element, for use as a per-pair
 * bound. shmax gathers each Cartesian block, transforms the sides of d and higher shells with the
 * tables from shmax_tables, and keeps the maximum over all matrices and groups. The short overload
 * builds those tables on each call, while the long one takes them ready made, which spares the
 * work when it is called repeatedly.
 */
#include "intlib/shellpair_density.hpp"

#include <algorithm>
#include <cmath>

#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"

namespace qx::eri {

void shmax(double* pdmax, double& pdmaxall, const double* dmat, std::int64_t ndmat, const std::int64_t* ifo,
           const basis_view& basis, std::int64_t ldmat, std::int64_t idmode, std::int64_t ilog, bool linit,
           std::int64_t ngroup, const shmax_transforms& tr) {
    const std::int64_t nshell = basis.nshell();
    // l = 6 is still accepted: it has 28 Cartesian functions, the fixed side of B and T.
    if (basis.max_l > 6) quit(" <shmax>: max. function type is i! ");
    const std::int64_t npair = nshell * (nshell + 1) / 2;
    // The tiny floor keeps the logarithm below finite, at about -57.6 for a pair with no density.
    // Without linit the entries are raised further, so they must then hold magnitudes, not
    // logarithms.
    if (linit) std::fill(pdmax, pdmax + npair, 1e-25);
    // per call, so that calls never share work storage
    double B[28 * 28], T[28 * 28];
    // element (r, c) of the packed shell-blocked layout, positions from 1
    auto elem = [&](const double* D, std::int64_t r, std::int64_t c) { return D[ifo[r - 1] + c - 1]; };
    for (std::int64_t g = 0; g < ngroup; ++g)
        for (std::int64_t mtx = 0; mtx < ndmat; ++mtx) {
            // The matrices of one group lie next to each other, ldmat values apart.
            const double* D = dmat + (g * ndmat + mtx) * ldmat;
            std::int64_t p = 0;
            for (std::int64_t i = 1; i <= nshell; ++i)
                for (std::int64_t j = 1; j <= i; ++j, ++p) {
                    const shell &si = basis[i], &sj = basis[j];
                    const std::int64_t ti = si.l + 1, tj = sj.l + 1;
                    const std::int64_t nci = si.cartesian_size(), ncj = sj.cartesian_size();
                    const std::int64_t ni = si.size(), nj = sj.size();
                    const std::int64_t fi = basis.shell2cart[std::size_t(i - 1)],
                                       fj = basis.shell2cart[std::size_t(j - 1)];
                    for (std::int64_t a = 0; a < nci; ++a)
                        for (std::int64_t b = 0; b < ncj; ++b) {
                            const std::int64_t r = fi + a, c = fj + b;
                            double v;
                            // These two modes read row r and column c as they stand, even above
                            // the diagonal in a block of a shell with itself. The other modes see
                            // a symmetric matrix stored as its lower triangle and mirror the
                            // index.
                            if (idmode == 2 || idmode == 5) {
                                v = (idmode == 2 ? 2.0 : 4.0) * elem(D, r, c);
                            } else {
                                // Mode 3 halves the off-diagonal elements alone: a stored 0.8
                                // counts as 0.4 off the diagonal and as 0.8 on it.
                                const double f = (idmode == 3) ? 0.5 : 1.0;
                                v = r == c ? elem(D, r, r) : (r > c ? f * elem(D, r, c) : f * elem(D, c, r));
                            }
                            B[a + 28 * b] = v;
                        }
                    // row side
                    if (ti >= 3) {
                        // The table is nci x nci with the Cartesian index as column, and its first
                        // ni rows are used. Together with the column side below, the block becomes
                        // C B C^T.
                        const std::vector<double>& C = tr.c[ti];
                        for (std::int64_t u = 0; u < ni; ++u)
                            for (std::int64_t b = 0; b < ncj; ++b) {
                                double s = 0;
                                for (std::int64_t k = 0; k < nci; ++k)
                                    s += C[u + nci * k] * B[k + 28 * b];
                                T[u + 28 * b] = s;
                            }
                    } else {
                        for (std::int64_t u = 0; u < ni; ++u)
                            for (std::int64_t b = 0; b < ncj; ++b)
                                T[u + 28 * b] = B[u + 28 * b];
                    }
                    // Starts from the value so far, so the result covers every matrix and group,
                    // not just the last one.
                    double best = pdmax[p];
                    for (std::int64_t u = 0; u < ni; ++u)
                        for (std::int64_t v = 0; v < nj; ++v) {
                            double s;
                            if (tj >= 3) {
                                const std::vector<double>& C = tr.c[tj];
                                s = 0;
                                for (std::int64_t k = 0; k < ncj; ++k)
                                    s += T[u + 28 * k] * C[v + ncj * k];
                            } else {
                                s = T[u + 28 * v];
                            }
                            best = std::max(best, std::fabs(s));
                        }
                    pdmax[p] = best;
                }
        }
    // Must follow the loops over groups and matrices, which compare magnitudes. pdmaxall is taken
    // afterwards and is therefore a logarithm too.
    if (ilog == 1)
        for (std::int64_t p = 0; p < npair; ++p)
            pdmax[p] = std::log(pdmax[p]);
    pdmaxall = *std::max_element(pdmax, pdmax + npair);
}

shmax_transforms shmax_tables(std::int64_t ntypes) {
    shmax_transforms tr;
    // s and p shells are used unchanged, so without d shells the tables stay empty and shmax does
    // not read them.
    if (ntypes < 3) return tr;
    std::vector<std::int64_t> off(static_cast<std::size_t>(ntypes));
    std::int64_t len = 0, unused = 0;
    // This call supplies the offsets and the total length, so it has to come before the arrays are
    // sized and filled.
    sphtrninit(nullptr, unused, false, off.data(), len, true, ntypes);
    std::vector<double> tab(static_cast<std::size_t>(len)), metric(static_cast<std::size_t>(len));
    sphtrn(ntypes, false, true, true, false, nullptr, nullptr, nullptr, 0, tab.data(), metric.data(),
           off.data(), len);
    // Type t is l + 1 and has n = t(t + 1)/2 Cartesian functions, so d (t = 3) copies 36 values.
    // The copy is needed because metric ends with this function.
    for (std::int64_t t = 3; t <= std::min<std::int64_t>(ntypes, 7); ++t) {
        const std::int64_t n = t * (t + 1) / 2;
        const double* b = metric.data() + off[static_cast<std::size_t>(t - 1)];
        tr.c[static_cast<std::size_t>(t)].assign(b, b + n * n);
    }
    return tr;
}

void shmax(double* pdmax, double& pdmaxall, const double* dmat, std::int64_t ndmat, const std::int64_t* ifo,
           const basis_view& basis, std::int64_t ldmat, std::int64_t idmode, std::int64_t ilog, bool linit,
           std::int64_t ngroup) {
    shmax(pdmax, pdmaxall, dmat, ndmat, ifo, basis, ldmat, idmode, ilog, linit, ngroup,
          shmax_tables(basis.max_l + 1));
}

} // namespace qx::eri
