/*
 * Computes the electrostatic potential of electron densities, nuclei and point charges at a set of
 * points. The wrapper clears the result, optionally reduces the points to symmetry
 * representatives, and adds the nuclear part after the electronic one. The electronic part splits
 * the points among threads, and each slice walks the shell pairs in the same order. One density
 * goes through kernels chosen by angular momentum; several densities share one pass over the
 * primitives through the monomial path. The routines below the wrapper add to the potential array,
 * so whoever calls them has to clear it first.
 */
#include "cosmolib/calcphi.hpp"

#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/pot_kernels.hpp"
#include "cosmolib/segment_pairs.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace qx::cosmo {

namespace {


// Weighted block of one density (triangle for a shell with itself); returns the largest |element|.
double gather_block(const pair_geometry& g, const double* dens, const std::int64_t* rowoff, double f, bool halve,
                    double* block) {
    double m = 0.0;
    std::int64_t k = 0;
    // Shell and function numbers are 1-based, as are the offsets in rowoff, hence the -1 in both
    // subscripts. Elements are stored row by row without gaps; a p shell with itself gives 1 + 2 +
    // 3 = 6 of them. The returned maximum feeds the screening of the primitive pairs.
    for (std::int64_t i = 0; i < g.na; ++i) {
        const std::int64_t mu = g.ca + i;
        const std::int64_t top = g.same_shell ? i + 1 : g.nb;
        for (std::int64_t j = 0; j < top; ++j, ++k) {
            double v = f * dens[rowoff[mu - 1] + g.cb + j - 1];
            // A diagonal element stands for itself alone, while an off-diagonal one also stands
            // for its mirror image. With a factor of 4 the off-diagonal elements are weighted by 4
            // and the diagonal by 2.
            if (halve && g.same_shell && i == j) v *= 0.5;
            block[k] = v;
            m = std::max(m, std::fabs(v));
        }
    }
    return m;
}

// Monomial coefficients of a block for any pair (the path of the pairs no kernel serves).
int general_coefficients(const pair_geometry& g, const primitive_pair& pp, const double* block, double* coef) {
    if (g.same_shell) {
        same_shell_monomials(g.la, block, coef);
        return 2 * g.la;
    }
    traf_general(g.la, g.lb, pp.pa, pp.pb, block, true, coef);
    return g.la + g.lb;
}

// Translates the storage convention of the density into a factor and the choice of halving the
// diagonal. Codes other than 0, 1 and 2 take the elements as they are.
void weight_code_factor(std::int64_t code, double& f, bool& halve) {
    switch (code) {
    case 0:
        f = 4.0;
        halve = true;
        break;
    case 1:
        f = 4.0;
        halve = false;
        break;
    case 2:
        f = 2.0;
        halve = true;
        break;
    default:
        f = 1.0;
        halve = false;
    }
}

// The general path never uses the asymptotic shortcut; the Boys routine chooses its own branch.
constexpr double no_threshold = 1.0e300;

} // namespace

// Handles one shell pair for all densities at once, so the primitive pairs and their
// point-dependent work are shared. Columns 0 to N-1 belong to the first set and N to 2N-1 to the
// second, in blocks, coef and cols alike.
void ijphi_sim(const calcphi_input& in, std::int64_t w, std::int64_t u, double factor, bool halve, double lambda) {
    pair_geometry g;
    if (!make_pair(*in.basis, w, u, lambda, g)) return;
    const double eps = std::exp(-lambda);
    const std::int64_t nblk = g.na * g.nb, N = in.ndens;
    const bool two = in.nsets == 2 && in.density2 != nullptr && in.phi2 != nullptr;
    const std::int64_t ncol = two ? 2 * N : N;
    std::vector<double> blocks(std::size_t(nblk * ncol), 0.0), mk(std::size_t(ncol), 0.0);
    double m1 = 0.0, m2 = 0.0;
    for (std::int64_t k = 0; k < N; ++k) {
        mk[std::size_t(k)] = gather_block(g, in.density + k * in.ld, in.rowoff, factor, halve, &blocks[std::size_t(k * nblk)]);
        m1 = std::max(m1, mk[std::size_t(k)]);
        if (two) {
            mk[std::size_t(N + k)] =
                gather_block(g, in.density2 + k * in.ld, in.rowoff, factor, halve, &blocks[std::size_t((N + k) * nblk)]);
            m2 = std::max(m2, mk[std::size_t(N + k)]);
        }
    }
    const int L = g.same_shell ? 2 * g.la : g.la + g.lb;
    const std::int64_t nm = nmonomials(L);
    std::vector<double> coef(std::size_t(nm * ncol));
    std::vector<double> cols(std::size_t(in.npts * ncol), 0.0);
    double gmax = 0.0; // largest 2 pi |K/p| of the pair, stored or not
    for_each_primitive_pair(g, lambda, eps, [&](const primitive_pair& pp) {
        const double kp = two_pi * std::fabs(pp.k / pp.p);
        // Taken before the screening below, so gmax covers the skipped primitive pairs too, and
        // the test per density at the end sees the true maximum.
        gmax = std::max(gmax, kp);
        // A primitive pair is dropped only when it is negligible for both sets. With one set m2 is
        // 0 and m1 alone decides.
        if (m1 * kp < eps && m2 * kp < eps) return;
        for (std::int64_t c = 0; c < ncol; ++c)
            general_coefficients(g, pp, &blocks[std::size_t(c * nblk)], &coef[std::size_t(c * nm)]);
        add_monomial_potential_columns(in.points, cols.data(), in.npts, in.npts, pp.p, pp.P, L, coef.data(), ncol,
                                       -two_pi * pp.k / pp.p, no_threshold);
    });
    for (std::int64_t k = 0; k < N; ++k) {
        // with one density set a density too small for every primitive pair of the block adds nothing
        const bool skip = !two && gmax * mk[std::size_t(k)] < eps;
        // The pair's sums were gathered in cols first, so a single density can still be left out
        // here although the others needed the work.
        for (std::int64_t i = 0; i < in.npts; ++i) {
            if (!skip) in.phi[i + k * in.npts] += cols[std::size_t(i + k * in.npts)];
            if (two) in.phi2[i + k * in.npts] += cols[std::size_t(i + (N + k) * in.npts)];
        }
    }
}

namespace {

// The potential of every shell pair at the given points, pair by pair in a fixed order.
void calcphi_points(const calcphi_input& in) {
    const basis_view& bv = *in.basis;
    double f = 1.0;
    bool halve = false;
    weight_code_factor(in.weight_code, f, halve);
    // Since exp(-2.3) is about 0.1, the cutoff eps is about 0.1 * exp(-s); a larger s means a
    // tighter screening.
    const double lambda = 2.3 + in.s, eps = std::exp(-lambda);
    const bool several = in.ndens > 1 || in.nsets == 2;
    const int lmax = std::max(bv.max_l, 0);
    // Both buffers are sized for the highest shell of the basis and reused for each pair, which
    // avoids an allocation in the inner loops.
    std::vector<double> block(std::size_t(ncart(lmax) * ncart(lmax)));
    std::vector<double> coef(std::size_t(nmonomials(2 * lmax)));
    for (std::int64_t w = 1; w <= bv.nshell(); ++w)
        for (std::int64_t u = 1; u <= w; ++u) {
            if (several) {
                ijphi_sim(in, w, u, f, halve, lambda);
                continue;
            }
            pair_geometry g;
            if (!make_pair(bv, w, u, lambda, g)) continue;
            const double m = gather_block(g, in.density, in.rowoff, f, halve, block.data());
            if (m == 0.0) continue;
            const int la = g.la, lb = g.lb;
            const bool ss = g.same_shell;
            const double* pts = in.points;
            double* phi = in.phi;
            const std::int64_t n = in.npts;
            for_each_primitive_pair(g, lambda, eps, [&](const primitive_pair& pp) {
                const double wgt = -two_pi * pp.k / pp.p;
                // The weight times the largest density element estimates the size of the
                // contribution; below eps the primitive pair is left out.
                if (std::fabs(wgt) * m < eps) return;
                const double h = 0.5 / pp.p;
                const double* P = pp.P;
                const double* A = pp.pa;
                const double* B = pp.pb;
                // The order of the branches matters: the same-shell kernels expect a triangular
                // block and must be tried before the general branches for the same angular
                // momenta. Pairs no branch names, such as those with la = 4, go through the
                // monomials.
                if (la == 0 && lb == 0) {
                    pot_s(pts, phi, pp.p, P[0], P[1], P[2], wgt, block[0], n);
                } else if (la == 1 && lb == 0) {
                    pot_p(pts, phi, pp.p, P[0], P[1], P[2], A[0], A[1], A[2], wgt, block.data(), n);
                } else if (la == 1 && lb == 1 && ss) {
                    pot_pe(pts, phi, h, pp.p, P[0], P[1], P[2], wgt, block.data(), n);
                } else if ((la == 1 && lb == 1) || (la == 2 && lb == 0)) {
                    // The last argument tells the two uses apart: 2 for a p-p pair, 3 for a d-s
                    // pair.
                    pot_ppds(pts, phi, h, pp.p, P[0], P[1], P[2], A[0], A[1], A[2], B[0], B[1], B[2], wgt,
                             block.data(), n, la + 1);
                } else if (la == 2 && lb == 2 && ss) {
                    pot_de(pts, phi, h, pp.p, P[0], P[1], P[2], wgt, block.data(), n);
                } else if (la == 3 && lb == 3 && ss) {
                    pot_fe(pts, phi, pp.p, h, P[0], P[1], P[2], wgt, block.data(), n);
                } else if ((la == 2 && (lb == 1 || lb == 2)) || (la == 3 && lb <= 3)) {
                    pot_ll(pts, phi, pp.p, h, P[0], P[1], P[2], A[0], A[1], A[2], B[0], B[1], B[2], wgt,
                           block.data(), n, 1, la + 1, lb + 1);
                } else {
                    const int L = general_coefficients(g, pp, block.data(), coef.data());
                    add_monomial_potential(pts, phi, n, pp.p, P, L, coef.data(), wgt, no_threshold);
                }
            });
        }
}

} // namespace

void calcphi(const calcphi_input& in) {
    // The points are cut into one slice per thread; every point sees the pairs in the same order as on
    // one thread, so its potential has the same bits on any thread count.
    constexpr std::int64_t min_slice = 16;
    // No slice is cut for fewer than 16 points: 100 points on 8 threads give min(8, 6) = 6 slices.
    // For zero points the bounds of the clamp are both 1, which keeps the divisor below from being
    // zero.
    const std::int64_t n = in.npts;
    const std::int64_t nslice =
        std::clamp<std::int64_t>(std::min(run_threads(), n / min_slice), 1, n < 1 ? 1 : n);
    const bool several = in.ndens > 1 || in.nsets == 2;
    if (nslice == 1 && !several) {
        calcphi_points(in);
        return;
    }
    const bool two = in.nsets == 2 && in.density2 != nullptr && in.phi2 != nullptr;
    run_shares(nslice, [&](std::int64_t k) {
        // The end of one slice is computed like the start of the next, so the slices leave no gap
        // and do not overlap. With 100 points in 6 slices they start at 0, 16, 33, 50, 66 and 83.
        const std::int64_t first = k * n / nslice, len = (k + 1) * n / nslice - first;
        calcphi_input sub = in;
        sub.points = in.points + 3 * first;
        sub.npts = len;
        // One column needs only a shifted pointer, because the slice is a contiguous piece of it.
        if (!several) {
            sub.phi = in.phi + first;
            calcphi_points(sub);
            return;
        }
        // several columns of npts rows each: the slice sums into its own columns, added once at the end
        std::vector<double> phi(std::size_t(len * in.ndens), 0.0), phi2(two ? phi.size() : 0, 0.0);
        sub.phi = phi.data();
        sub.phi2 = two ? phi2.data() : nullptr;
        calcphi_points(sub);
        for (std::int64_t c = 0; c < in.ndens; ++c)
            for (std::int64_t i = 0; i < len; ++i) {
                in.phi[first + i + c * n] += phi[std::size_t(i + c * len)];
                if (two) in.phi2[first + i + c * n] += phi2[std::size_t(i + c * len)];
            }
    });
}

// Each charge takes four numbers, x, y, z and the charge itself. A charge of 2 at a distance of 4
// adds 0.5.
void potnuc(const double* points, std::int64_t npts, const double* charges, std::int64_t ncharges, double* phi) {
    for (std::int64_t i = 0; i < npts; ++i) {
        double v = 0.0;
        for (std::int64_t c = 0; c < ncharges; ++c) {
            const double* q = charges + 4 * c;
            const double r = std::sqrt(std::pow(points[3 * i] - q[0], 2) + std::pow(points[3 * i + 1] - q[1], 2) +
                                       std::pow(points[3 * i + 2] - q[2], 2));
            // A point lying on a charge leaves that charge out, which avoids a division by zero.
            if (r >= 1.0e-6) v += q[3] / r;
        }
        phi[i] += v;
    }
}

namespace {

void nuclear_terms(const calcphi_wrap_input& in, const double* points, std::int64_t npts, double* phi) {
    if (!in.add_nuclei) return;
    // The nuclei are the same for each density, so their potential is added to each column of phi;
    // phi2 is not touched.
    for (std::int64_t k = 0; k < in.el.ndens; ++k) {
        if (in.nuclei != nullptr)
            potnuc(points, npts, in.nuclei->data(), std::int64_t(in.nuclei->size() / 4), phi + k * npts);
        if (in.point_charges && in.external != nullptr && !in.external->empty())
            potnuc(points, npts, in.external->data(), std::int64_t(in.external->size() / 4), phi + k * npts);
    }
}

} // namespace

void calcphi_wrap(const calcphi_wrap_input& in) {
    const std::int64_t npts = in.el.npts, N = in.el.ndens;
    if (!in.symmetry) {
        // Needed because calcphi only adds; old values would otherwise end up in the result.
        std::fill(in.el.phi, in.el.phi + npts * N, 0.0);
        if (in.el.nsets == 2 && in.el.phi2 != nullptr) std::fill(in.el.phi2, in.el.phi2 + npts * N, 0.0);
        calcphi(in.el);
        nuclear_terms(in, in.el.points, npts, in.el.phi);
        return;
    }
    cosmo_module::stream_or_unit6(in.out) << fstr("(a)", "COSMO: using sym. in pot. calc.");
    std::vector<double> reduced(std::size_t(3 * npts));
    // Gives the 1-based place among the representatives, with 0 for a point that is not one. For
    // rep = 1, 1, 3, 3 the positions are 1, 0, 2, 0 and m is 2.
    std::vector<std::int64_t> position(std::size_t(npts), 0);
    std::int64_t m = 0;
    for (std::int64_t i = 1; i <= npts; ++i)
        if (in.rep[i - 1] == i) {
            ++m;
            position[std::size_t(i - 1)] = m;
            for (int d = 0; d < 3; ++d) reduced[std::size_t(3 * (m - 1) + d)] = in.el.points[3 * (i - 1) + d];
        }
    // a large symmetric cavity on a full machine ends the run with a message rather than an exception
    std::vector<double> phinr = or_stop([&] { return std::vector<double>(std::size_t(m * N), 0.0); },
                                        [] { quit("COSMO: cannot alloc. phinr"); });
    // Works on a copy so that the caller's points and result array stay in place for the expansion
    // below. Setting nsets to 1 restricts this path to the first density set.
    calcphi_input el = in.el;
    el.points = reduced.data();
    el.npts = m;
    el.phi = phinr.data();
    el.nsets = 1;
    calcphi(el);
    nuclear_terms(in, reduced.data(), m, phinr.data());
    // Each point receives the value of its representative, which presupposes that densities and
    // charges share the symmetry. In the example above point 4 has representative 3 at position 2
    // and reads phinr[1] for the first density.
    for (std::int64_t k = 0; k < N; ++k)
        for (std::int64_t i = 1; i <= npts; ++i) {
            const std::int64_t r = in.rep[i - 1];
            // The range test must precede the lookup in position, or a bad entry of rep would
            // index outside the array.
            if (r < 1 || r > npts || position[std::size_t(r - 1)] == 0)
                quit("COSMO: segment " + std::to_string(i) + " has no representative in pot. calc.");
            in.el.phi[(i - 1) + k * npts] = phinr[std::size_t(position[std::size_t(r - 1)] - 1 + k * m)];
        }
}

} // namespace qx::cosmo
