/*
 * Computes, for a batch of grid points, the Coulomb attraction integrals of pairs of basis shells
 * and contracts them with x into g, holding the integrals of one shell pair at a time. numpot
 * needs its shells sorted by angular momentum, which shells_by_type provides. It walks the lower
 * triangle of shell pairs, drops pairs by junction flags and distance, sums the primitive pairs
 * into a block and adds that block to g for each spin. The flags are read by shell position, so
 * they must follow the order of the sorted list.
 */
#include "dftlib/lochyb_numpot.hpp"

#include "intlib/vspdf.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <ostream>
#include <string>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr std::size_t zu(i64 k) { return static_cast<std::size_t>(k); }

constexpr i64 max_monomials = 286, max_pairs = 3136, max_roots = 11, work_size = 1320;

} // namespace

// One permutation serves every array picked below, so the entries of a shell stay together; types
// 1, 2, 1 give the order 1, 3, 2. Coordinates, exponents and coefficients come over with the copy
// of b. A new per-shell array needs its own pick, or it would keep the old order.
grid_shells shells_by_type(const grid_shells& b) {
    std::vector<i64> order(zu(b.nshell));
    std::iota(order.begin(), order.end(), i64{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](i64 p, i64 q) { return b.shllp1[zu(p)] < b.shllp1[zu(q)]; });
    grid_shells s = b;
    auto pick = [&](auto& to, const auto& from) {
        for (std::size_t k = 0; k < order.size(); ++k)
            to[k] = from[zu(order[k])];
    };
    pick(s.shlexpmin, b.shlexpmin);
    pick(s.shldst, b.shldst);
    pick(s.shlatom, b.shlatom);
    pick(s.shllp1, b.shllp1);
    pick(s.shlprim, b.shlprim);
    pick(s.shlfun, b.shlfun);
    pick(s.shlmon1, b.shlmon1);
    pick(s.shlmon2, b.shlmon2);
    pick(s.shlnprim, b.shlnprim);
    pick(s.shlnfun, b.shlnfun);
    return s;
}

void numpot(const grid_shells& b, const double* x, i64 npts, i64 nspin, const std::vector<bool>& pjshell,
            const std::vector<bool>& sjpair, double screen_x, const double* pts, double* g, numpot_counters& cnt) {
    const i64 L = b.maxl;
    const i64 nbf = b.nbf;
    const i64 ncap = L * (L + 1) / 2;
    // With l up to 9, L is at most 10, which gives 220 monomials, 55 components in the highest
    // shell and 3025 component pairs.
    if (L - 1 > numpot_max_l || L * (L + 1) * (L + 2) / 6 > max_monomials || ncap * ncap > max_pairs ||
        L > max_roots)
        quit("numpot: shells up to l = " + std::to_string(numpot_max_l) +
             " are supported (286 monomials, 3136 component pairs, 11 quadrature roots)");
    std::array<i64, max_monomials> kx{}, ky{}, kz{};
    i64 nft = 0;
    monom(L, nft, kx.data(), ky.data(), kz.data(), nullptr, max_monomials, L, 0);
    if (nft == 0) {
        fio::output_stream() << " QUIVRANEX has turned into TINKERANEX : nftdrv = 0 \n"
                             << " within <standv>. check that ! \n";
        quit("fatal error in standv.");
    }
    if (i64(pjshell.size()) < b.nshell || i64(sjpair.size()) < b.nshell * (b.nshell + 1) / 2)
        quit("numpot: junction flags shorter than the shell list");
    const i64 mxpair = ncap * ncap;
    std::vector<double> vblk(zu(mxpair * npts));
    std::vector<double> wx(work_size), wy(work_size), wz(work_size), aux(84);
    std::vector<i64> ixl(max_pairs), iyl(max_pairs), izl(max_pairs);
    // The same limit in two forms: screen_x is compared with Gaussian exponents, e with
    // magnitudes. A screen_x of 20 gives about 2.1e-9.
    const double e = std::exp(-screen_x);
    std::vector<double> charge(4, 1.0);
    cnt.pjunc_dropped = 0;
    i64 t = 0;
    for (i64 m = 1; m <= b.nshell; ++m) {
        for (i64 n = 1; n <= m; ++n) {
            // Counted before any skip, so that t stays at m(m-1)/2 + n, the place of the pair in
            // sjpair.
            ++t;
            if (!sjpair[zu(t - 1)]) continue;
            if (!pjshell[zu(m - 1)] && !pjshell[zu(n - 1)]) {
                ++cnt.pjunc_dropped;
                continue;
            }
            const i64 am = b.shlatom[zu(m - 1)], an = b.shlatom[zu(n - 1)];
            std::array<double, 3> A{}, B{}, mid{}, half{};
            for (std::size_t d = 0; d < 3; ++d) {
                A[d] = b.xyzat[zu(3 * (am - 1)) + d];
                B[d] = b.xyzat[zu(3 * (an - 1)) + d];
            }
            const bool same_atom = am == an;
            double r2 = 0.0;
            if (!same_atom) {
                for (std::size_t d = 0; d < 3; ++d) {
                    r2 += (A[d] - B[d]) * (A[d] - B[d]);
                    mid[d] = 0.5 * (A[d] + B[d]);
                    half[d] = 0.5 * (A[d] - B[d]);
                }
                const double sm = b.shlexpmin[zu(m - 1)], sn = b.shlexpmin[zu(n - 1)];
                // The product of two Gaussians carries exp(-a b r2 / (a + b)), whose exponent
                // grows with a and with b. If the smallest exponents already exceed screen_x,
                // every primitive pair would fail the same test below. Two exponents of 0.5 at r2
                // = 100 give 25.
                if (sm * sn * r2 / (sm + sn) > screen_x) {
                    ++cnt.dist_dropped;
                    continue;
                }
            }
            const i64 tm = b.shllp1[zu(m - 1)], tn = b.shllp1[zu(n - 1)];
            // n runs only up to m, so the second shell can have the higher type only if the list
            // is not sorted.
            if (tn > tm) quit("ljt too big in symstandv");
            const bool same_shell = m == n;
            // component pairs, first shell outer
            const i64 m1 = b.shlmon1[zu(m - 1)], m2 = b.shlmon2[zu(m - 1)];
            const i64 n1 = b.shlmon1[zu(n - 1)], n2 = b.shlmon2[zu(n - 1)];
            i64 npair = 0;
            for (i64 i = m1; i <= m2; ++i) {
                const i64 jend = same_shell ? i : n2;
                for (i64 j = n1; j <= jend; ++j) {
                    // 1-based offsets into an L by L table per coordinate, the first shell's power
                    // running slowest. With L = 3, powers 2 and 1 give 3 * 2 + 1 + 1 = 8.
                    ixl[zu(npair)] = L * kx[zu(i - 1)] + kx[zu(j - 1)] + 1;
                    iyl[zu(npair)] = L * ky[zu(i - 1)] + ky[zu(j - 1)] + 1;
                    izl[zu(npair)] = L * kz[zu(i - 1)] + kz[zu(j - 1)] + 1;
                    ++npair;
                }
            }
            std::fill(vblk.begin(), vblk.end(), 0.0);
            vspdf_general gen;
            gen.ldb = L;
            gen.jblk = L * L;
            // Types are l + 1, so this is (la + lb) / 2 + 1 in whole numbers: 3 roots for two d
            // shells, 2 for d with p.
            gen.nroots = (tm + tn) / 2;
            gen.npair = npair;
            gen.ixl = ixl.data();
            gen.iyl = iyl.data();
            gen.izl = izl.data();
            gen.ix = wx.data();
            gen.iy = wy.data();
            gen.iz = wz.data();
            vspdf_pair pr;
            pr.la = int(tm - 1);
            pr.lb = int(tn - 1);
            pr.A = A;
            pr.B = B;
            pr.thr = e;
            pr.same_centre = same_atom;
            pr.same_shell = same_shell;
            pr.layout = 1;
            const i64 pm0 = b.shlprim[zu(m - 1)], pn0 = b.shlprim[zu(n - 1)];
            for (i64 km = 0; km < b.shlnprim[zu(m - 1)]; ++km) {
                const double a = b.expo[zu(pm0 - 1 + km)], cm = b.coef[zu(pm0 - 1 + km)];
                // Within one shell, swapping the two primitives gives the same product, so only kn
                // <= km runs and the unequal pairs are doubled. Three primitives need 6 pairs, not
                // 9.
                const i64 kend = same_shell ? km + 1 : b.shlnprim[zu(n - 1)];
                for (i64 kn = 0; kn < kend; ++kn) {
                    const double bb = b.expo[zu(pn0 - 1 + kn)], cn = b.coef[zu(pn0 - 1 + kn)];
                    const double p = a + bb;
                    double w = cm * cn;
                    if (same_atom) {
                        if (same_shell && kn != km) w *= 2.0;
                        pr.P = A;
                    } else {
                        const double tt = a * bb * r2 / p;
                        if (tt > screen_x) continue;
                        w *= std::exp(-tt);
                        // This equals (a A + bb B) / p, the centre of the product Gaussian. For a
                        // = 3 and bb = 1 it is 0.75 A + 0.25 B.
                        for (std::size_t d = 0; d < 3; ++d)
                            pr.P[d] = mid[d] + ((a - bb) / p) * half[d];
                    }
                    const double kf = -w / p;
                    // 2 pi / p is the prefactor of the Coulomb integral, so weak primitive pairs
                    // are dropped once, before the loop over the points.
                    if (e > std::fabs(2.0 * std::numbers::pi * kf)) continue;
                    ++cnt.prim_pairs;
                    pr.p = p;
                    pr.Q = kf;
                    for (i64 q = 0; q < npts; ++q) {
                        charge[0] = pts[3 * q];
                        charge[1] = pts[3 * q + 1];
                        charge[2] = pts[3 * q + 2];
                        vspdf(pr, charge.data(), 1, nullptr, vblk.data() + q * mxpair, aux.data(), gen);
                    }
                }
            }
            const i64 fm = b.shlfun[zu(m - 1)], fn = b.shlfun[zu(n - 1)];
            const i64 cm = m2 - m1 + 1, cn = n2 - n1 + 1;
            for (i64 s = 0; s < nspin; ++s) {
                for (i64 q = 0; q < npts; ++q) {
                    const double* col = vblk.data() + q * mxpair;
                    // Function numbers start at 1, hence the shift. x and g must not overlap,
                    // because g is written while x is still being read.
                    const double* xs = x + (s * npts + q) * nbf - 1;
                    double* gs = g + (s * npts + q) * nbf - 1;
                    i64 k = 0;
                    if (!same_shell) {
                        for (i64 i = 0; i < cm; ++i) {
                            const double xi = xs[fm + i];
                            double sum = 0.0;
                            for (i64 j = 0; j < cn; ++j, ++k) {
                                gs[fn + j] += col[k] * xi;
                                sum += col[k] * xs[fn + j];
                            }
                            gs[fm + i] += sum;
                        }
                    } else {
                        for (i64 i = 0; i < cm; ++i) {
                            const double xi = xs[fm + i];
                            double sum = 0.0;
                            for (i64 j = 0; j < i; ++j, ++k) {
                                gs[fm + j] += col[k] * xi;
                                sum += col[k] * xs[fm + j];
                            }
                            // The diagonal integral closes row i and is added once, while those
                            // before it served both i and j.
                            gs[fm + i] += sum + col[k] * xi;
                            ++k;
                        }
                    }
                }
            }
        }
    }
}

} // namespace qx
