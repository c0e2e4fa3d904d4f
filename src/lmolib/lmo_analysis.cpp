/*
 * Rotates orbital coefficients by a localisation's matrix and derives the centres, spreads and a
 * spatial order of the resulting LMOs. One routine for expectation values over packed operators
 * feeds both centres and spreads, and the spreads need the centres of the same columns first. The
 * ordering takes a far pair as ends, fills the path greedily and shortens it by reversing
 * stretches. lmosort then inverts the path into positions and permutes only the centres, so its
 * caller has to apply the returned positions to whatever else is stored per LMO.
 */
#include "lmolib/lmo_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "algebralib/sorting.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// a and b count from 1, as the LMO numbers in a path do, while the coordinates lie from 0 in
// triples.
double dist(const std::vector<double>& c, i64 a, i64 b) {
    const double* p = c.data() + 3 * (a - 1);
    const double* q = c.data() + 3 * (b - 1);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

} // namespace

void locomo(i64 n, i64 m, double* a, const std::vector<double>& u) {
    // dgemm must not write over its own input, so the product reads a copy of A and puts the
    // result in A's place.
    std::vector<double> t(a, a + n * m);
    dgemm('N', 'N', n, m, m, 1.0, t.data(), n, u.data(), m, 0.0, a, n);
}

std::vector<double> packed_expectations(const double* a, const double* v, i64 nbf, i64 nmo) {
    std::vector<double> e(static_cast<std::size_t>(nmo)), t(static_cast<std::size_t>(nbf));
    for (i64 i = 0; i < nmo; ++i) {
        // 'U' names the upper triangle packed by columns, which for a symmetric matrix is the
        // lower triangle packed by rows: element (2,1), from 0, lies at 2*3/2 + 1 = 4 in both.
        dspmv('U', nbf, 1.0, a, v + i * nbf, 1, 0.0, t.data(), 1);
        e[std::size_t(i)] = ddot(nbf, t.data(), 1, v + i * nbf, 1);
    }
    return e;
}

std::vector<double> lmocenter(const std::vector<double>& dip, const double* v, i64 nbf, i64 nmo) {
    const auto nn = std::size_t(nbf * (nbf + 1) / 2);
    if (dip.size() < 3 * nn) quit("lmocenter: dipole matrices shorter than three triangles of the basis");
    std::vector<double> r(static_cast<std::size_t>(3 * nmo));
    for (int k = 0; k < 3; ++k) {
        const std::vector<double> e = packed_expectations(dip.data() + k * nn, v, nbf, nmo);
        // The values arrive one component at a time but are stored as triples: y (k = 1) of the
        // third LMO (i = 2) goes to 7.
        for (i64 i = 0; i < nmo; ++i)
            r[std::size_t(3 * i + k)] = e[std::size_t(i)];
    }
    return r;
}

std::vector<double> lmospread(const double* r2, const std::vector<double>& centres, const double* v, i64 nbf,
                              i64 nmo) {
    std::vector<double> s = packed_expectations(r2, v, nbf, nmo);
    for (i64 i = 0; i < nmo; ++i) {
        const double* c = centres.data() + 3 * i;
        // The centres must belong to the same columns of v in the same order, since each is
        // subtracted from its own LMO's second moment.
        s[std::size_t(i)] = std::sqrt(s[std::size_t(i)] - c[0] * c[0] - c[1] * c[1] - c[2] * c[2]);
    }
    return s;
}

std::vector<i64> tspnn(i64 n, const std::vector<double>& centres) {
    std::vector<i64> path(static_cast<std::size_t>(n), 0);
    // Returns before path[n - 1] is touched, which for n = 0 would lie outside the vector.
    if (n == 0) return path;
    std::vector<char> visited(static_cast<std::size_t>(n), 0);
    i64 fi = 1, fj = 1;
    double far = 0.0;
    for (i64 i = 1; i <= n; ++i)
        for (i64 j = i + 1; j <= n; ++j)
            if (const double d = dist(centres, i, j); d > far) far = d, fi = i, fj = j;
    path[0] = fi;
    path[std::size_t(n - 1)] = fj;
    visited[std::size_t(fi - 1)] = visited[std::size_t(fj - 1)] = 1;
    // Both ends are marked already, so only inner positions are filled. With centres at 0, 1, 5
    // and 2 on a line the ends are 1 and 3, and the steps give 1, 2, 4, 3.
    for (i64 p = 1; p <= n - 2; ++p) {
        i64 best = 0;
        double dbest = 0.0;
        for (i64 k = 1; k <= n; ++k) {
            if (visited[std::size_t(k - 1)]) continue;
            const double d = dist(centres, path[std::size_t(p - 1)], k);
            // LMO numbers start at 1, so best = 0 can mean "none yet"; the strict comparison keeps
            // the lowest number on a tie.
            if (best == 0 || d < dbest) best = k, dbest = d;
        }
        path[std::size_t(p)] = best;
        visited[std::size_t(best - 1)] = 1;
    }
    return path;
}

void tsp2opt(i64 n, const std::vector<double>& centres, std::vector<i64>& path) {
    if (n <= 3) return;
    for (bool changed = true; changed;) {
        changed = false;
        for (i64 i = 1; i <= n - 3; ++i) {
            const i64 a = path[std::size_t(i - 1)], b = path[std::size_t(i)];
            for (i64 j = i + 2; j <= n - 1; ++j) {
                const i64 c = path[std::size_t(j - 1)], d = path[std::size_t(j)];
                if (dist(centres, c, d) + dist(centres, a, b) > dist(centres, a, c) + dist(centres, b, d)) {
                    // Turns a b ... c d into a c ... b d: with i = 1 and j = 3 the path 1 2 3 4
                    // becomes 1 3 2 4. Indices 0 and n - 1 stay outside the range, which keeps the
                    // ends in place.
                    std::reverse(path.begin() + i, path.begin() + j);
                    changed = true;
                    // b no longer follows a after the reversal, so this i is left; the changed
                    // flag brings another full sweep.
                    break;
                }
            }
        }
    }
}

namespace {

// One table of lmosort's print option: row p shows the LMO index, the MO index and a centre.
void centre_table(const char* title, i64 n, const std::vector<i64>& index, const std::vector<double>& centres,
                  bool by_index, std::ostream& out) {
    out << fstr("(a)", title)
        << fstr("(1x,a,3(1x,7x,a4,3x))", " lmo index    mo index ", "<x> ", "<y> ", "<z> ");
    for (i64 p = 1; p <= n; ++p) {
        const i64 k = index[std::size_t(p - 1)];
        const double* c = centres.data() + 3 * ((by_index ? k : p) - 1);
        out << fstr("(2x,i5,7x,i5,5x,3(1x,f14.8))", p, k, c[0], c[1], c[2]);
    }
}

} // namespace

std::vector<i64> lmosort(std::vector<double>& centres, i64 n, bool print, std::ostream& out) {
    modtrace("init", "lmosort");
    if (print) {
        std::vector<i64> same(std::size_t(std::max<i64>(n, 0)));
        for (i64 k = 1; k <= n; ++k)
            same[std::size_t(k - 1)] = k;
        centre_table("unsorted LMO centers:", n, same, centres, true, out);
    }
    std::vector<i64> path = tspnn(n, centres);
    tsp2opt(n, centres, path);
    // pos is the inverse of path: the path 2, 3, 1 gives pos = 3, 1, 2.
    std::vector<i64> pos(static_cast<std::size_t>(n));
    for (i64 p = 1; p <= n; ++p)
        pos[std::size_t(path[std::size_t(p - 1)] - 1)] = p;
    // This table looks centres up by LMO number, so it has to be written before mkperm moves them.
    if (print) centre_table("sorted LMO centers:", n, path, centres, true, out);
    if (n > 0) mkperm(3, n, centres.data(), pos.data());
    // the reordered centres again, position by position: a check of the permutation
    if (print) centre_table("check:", n, path, centres, false, out);
    modtrace("exit", "lmosort");
    return pos;
}

} // namespace qx
