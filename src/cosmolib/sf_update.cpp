/*
 * Turns the screening charges into a one-electron operator in the packed Cartesian AO triangle.
 * sf_update clears the result, chooses the charge vector and fills a dohqmat_input that only
 * borrows its pointers. dohqmat then numbers the shell pairs and hands them to the threads, and
 * ijcos_sim adds the block of one pair. Since blocks are added and never assigned, the triangle
 * has to be zero beforehand. Only the first spin is computed; further spins receive copies.
 */
#include "cosmolib/sf_update.hpp"

#include "cosmolib/pot_kernels.hpp"
#include "cosmolib/segment_pairs.hpp"
#include "cosmolib/thread_rows.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::cosmo {

void ijcos_sim(const dohqmat_input& in, std::int64_t w, std::int64_t u, const double* q, std::int64_t ncol,
               double* hqcao, std::int64_t ldh) {
    pair_geometry g;
    // A pair that make_pair rejects adds nothing, so hqcao stays as it was.
    if (!make_pair(*in.basis, w, u, in.lambda, g)) return;
    const double eps = std::exp(-in.lambda);
    const std::int64_t nblk = g.na * g.nb;
    const int L = g.la + g.lb;
    const std::int64_t nm = nmonomials(L);
    std::vector<double> table(static_cast<std::size_t>(4 * in.nps)), gm(static_cast<std::size_t>(nm)),
        acc(static_cast<std::size_t>(nblk * ncol), 0.0);
    for (std::int64_t k = 0; k < in.nps; ++k)
        for (int d = 0; d < 3; ++d) table[std::size_t(4 * k + d)] = in.points[3 * k + d];
    for (std::int64_t c = 0; c < ncol; ++c) {
        // The point coordinates are laid down once; only the fourth slot of each point changes
        // from column to column.
        for (std::int64_t k = 0; k < in.nps; ++k) table[std::size_t(4 * k + 3)] = q[k + c * in.nps];
        for_each_primitive_pair(g, in.lambda, eps, [&](const primitive_pair& pp) {
            const double v = -pp.k / pp.p;
            if (two_pi * std::fabs(v) < eps) return;
            // gm is reused by every primitive pair, whereas acc is cleared once and gathers the
            // sum over them.
            std::fill(gm.begin(), gm.end(), 0.0);
            monomial_potential_sums(table.data(), in.nps, pp.p, pp.P, L, gm.data());
            for (double& x : gm) x *= two_pi * v;
            traf_general_adjoint(g.la, g.lb, pp.pa, pp.pb, gm.data(), &acc[std::size_t(c * nblk)]);
        });
    }
    // A shell with itself visits each primitive pair once with a doubled factor: the mean of the block
    // and its transpose gives each element both orders of the pair.
    for (std::int64_t c = 0; c < ncol; ++c) {
        double* blk = &acc[std::size_t(c * nblk)];
        if (g.same_shell)
            for (std::int64_t i = 0; i < g.na; ++i)
                for (std::int64_t j = 0; j < i; ++j) {
                    const double m = 0.5 * (blk[i * g.nb + j] + blk[j * g.nb + i]);
                    blk[i * g.nb + j] = blk[j * g.nb + i] = m;
                }
        double* out = hqcao + c * ldh;
        for (std::int64_t i = 0; i < g.na; ++i) {
            // Within one shell only j <= i belongs to the triangle; two different shells fill the
            // whole na x nb block.
            const std::int64_t top = g.same_shell ? i + 1 : g.nb;
            for (std::int64_t j = 0; j < top; ++j) {
                double v = blk[i * g.nb + j];
                // With the diagonal halved, adding the triangle to its transpose gives the full
                // matrix.
                if (g.same_shell && i == j && in.weight_code == 0) v *= 0.5;
                out[in.rowoff[g.ca + i - 1] + g.cb + j - 1] += in.fepsi * v;
            }
        }
    }
}

void dohqmat(const dohqmat_input& in, double* hqcao) {
    // Each shell pair adds into its own block of the triangle, so the pairs can run on any thread.
    const std::int64_t ns = in.basis->nshell();
    rows_over_threads(0, ns * (ns + 1) / 2, [&](std::int64_t p) {
        // Inverts p = w(w-1)/2 + u - 1. For p = 4 the root gives 3.37, so w = 3 and u = 4 - 3 + 1
        // = 2. The two loops correct a root that rounding has put in the neighbouring row.
        std::int64_t w = std::int64_t((std::sqrt(8.0 * double(p) + 1.0) + 1.0) / 2.0);
        while (w * (w - 1) / 2 > p)
            --w;
        while (w * (w + 1) / 2 <= p)
            ++w;
        ijcos_sim(in, w, p - w * (w - 1) / 2 + 1, in.charges, 1, hqcao, 0);
    });
}

void sf_update(const cosmo_module::cosmo_data& s, const cosmo_module::cosmo_arrays& a, const basis_view& basis,
               const std::int64_t* rowoff, std::int64_t ntri, std::int64_t nspin, double t,
               std::vector<double>& hqcao, bool timing) {
    hqcao.assign(std::size_t(ntri * std::max<std::int64_t>(nspin, 1)), 0.0);
    if (timing) timex("init", "cosmo.dohqmat");
    dohqmat_input in;
    in.basis = &basis;
    in.points = a.cosurf.data();
    in.nps = a.nps;
    in.fepsi = s.fepsi;
    in.lambda = 2.3 + t;
    in.rowoff = rowoff;
    // Declared outside the branch because in.charges may point into it until dohqmat returns.
    std::vector<double> chrg;
    if (s.freq_dist_step) {
        cosmo_module::out_of(s) << fstr("(a)", " COSMO: set up charges for fock matrix (num. freq. step)");
        chrg.resize(std::size_t(a.nps));
        // ijcos_sim multiplies by fepsi again, so the fixed part ends up scaled by fepsi and the
        // rest by fn2. With fepsi 0.8, fn2 0.4, q_fix 0.1 and q 0.3 the charge is 0.2, and 0.8 *
        // 0.2 = 0.08 + 0.2 * 0.4.
        for (std::int64_t k = 0; k < a.nps; ++k)
            chrg[std::size_t(k)] = a.qcosfix[std::size_t(k)] +
                                   (a.qcos[std::size_t(k)] - a.qcosfix[std::size_t(k)]) * s.fn2 / s.fepsi;
        in.charges = chrg.data();
    } else {
        in.charges = a.qcos.data();
    }
    dohqmat(in, hqcao.data());
    for (std::int64_t sp = 1; sp < nspin; ++sp)
        std::copy(hqcao.begin(), hqcao.begin() + ntri, hqcao.begin() + sp * ntri);
    if (timing) timex("measure", "cosmo.dohqmat");
}

} // namespace qx::cosmo
