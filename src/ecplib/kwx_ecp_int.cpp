/*
 * Computes ECP integrals over shell pairs and passes them on block by block. The scalar driver
 * walks a given pair list, lets ecp_int_ij fill each block over all centres and hands it to a
 * sink, which decides where the elements go. The spin-orbit driver runs over all pairs of a row
 * range itself, combining radial values from type2rad with angular factors from ang3 into three
 * antisymmetric matrices. Both build the shared tables and check the angular-momentum and power
 * limits before the first integral, since the inner code indexes fixed tables. In both, a diagonal
 * block is reduced to its lower triangle before it reaches a sink.
 */
#include "ecplib/kwx_ecp_int.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ecplib/ecp_integrals.hpp"
#include "ecplib/kwx_ecptab.hpp"
#include "symlib/unique_pairs.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

constexpr double ln1e15 = 34.538776394910684;

// The run stops before any integral when the data would index outside the fixed tables.
void check_limits(std::int64_t lbas, std::int64_t lproj, const type_ecp::ecpparam& par, std::int64_t nterms) {
    // For lbas = 4 and lproj = 3 this is max(7, 8) = 8.
    const std::int64_t lam = std::max(lbas + lproj, 2 * lbas); // highest Bessel order + 1 of the run
    if (lam > ecp_dim::lfdim)
        quit("ECP integrals: the angular-momentum orders exceed the harmonic tables (l <= 14)");
    for (std::int64_t t = 0; t < nterms; ++t) {
        const std::int64_t n = par.npow[t];
        // The radial sums index the double-factorial tables up to n + 2 (basis l sum) + 2 (projector
        // l) + 3; keep that within the tables.
        if (n < 0 || n + 4 * lbas + 2 * lproj + 3 > ecp_dim::ndfac)
            quit("ECP integrals: an ECP term with power of r " + std::to_string(n) +
                 " is outside the supported range 0.." +
                 std::to_string(ecp_dim::ndfac - 4 * lbas - 2 * lproj - 3));
    }
}

// Expects the full rectangular block with row stride nj, so a diagonal block must be printed
// before it is packed; only its lower triangle is shown.
void print_block(std::int64_t i, std::int64_t j, std::int64_t ni, std::int64_t nj, const double* blk,
                 std::string_view tag) {
    std::string text = fstr("(a,4i4)", tag, i, j, ni, nj);
    for (std::int64_t r = 1; r <= ni; ++r) {
        const std::int64_t ns = (i == j) ? r : nj;
        std::vector<double> row(blk + (r - 1) * nj, blk + (r - 1) * nj + ns);
        text += fstr("(10f20.12)", std::span<const double>(row));
    }
    fio::write_text(6, text);
}

} // namespace

// Lists all pairs j <= i with weight 1. Row i covers positions ptr[i-1] to ptr[i] - 1, counted
// from 1. For three shells ptr is 1, 2, 4, 7 and jsh is 1, 1, 2, 1, 2, 3.
ecp_pairlist ecp_c1_pairs(std::int64_t nshell) {
    ecp_pairlist p;
    std::int64_t q = 1;
    for (std::int64_t i = 1; i <= nshell; ++i) {
        p.ish.push_back(i);
        p.ptr.push_back(q);
        for (std::int64_t j = 1; j <= i; ++j, ++q) {
            p.jsh.push_back(j);
            p.nw.push_back(1);
        }
    }
    p.ptr.push_back(q);
    return p;
}

// The returned sink keeps a reference, so packed must outlive it, must hold n(n+1)/2 elements and
// must be cleared by the caller, since blocks are added.
ecp_sao_add ecp_c1_sink(std::vector<double>& packed) {
    return [&packed](const double* blk, std::int64_t ifirst, std::int64_t ilast, std::int64_t jfirst,
                     std::int64_t jlast, bool same, double scale, double transfac) {
        // k runs through the block without gaps: a triangle when same is set, otherwise full rows
        // over the j range.
        std::int64_t k = 0;
        for (std::int64_t a = ifirst; a <= ilast; ++a) {
            const std::int64_t top = same ? a : jlast;
            for (std::int64_t b = jfirst; b <= top; ++b, ++k) {
                const double v = blk[k] * scale;
                // Element (3, 2) lands at 3 + 2 - 1 = 4. An element above the diagonal goes to its
                // mirror position times transfac, which is 1 for a symmetric and -1 for an
                // antisymmetric matrix.
                if (a >= b) packed[a * (a - 1) / 2 + b - 1] += v;
                else packed[b * (b - 1) / 2 + a - 1] += transfac * v;
            }
        }
    };
}

// Variant for callers that hold an atom image table. It wraps the table in a callback that always
// reports success, so the symmetry reduction stays on once the driver has chosen it.
void kwx_ecp_int(const ecp_sao_add& add, const ecp_pairlist& pairs, const double* coord,
                 const basis_view& basis, std::int64_t natoms, const std::int64_t* img, std::int64_t ldimg,
                 std::int64_t nops, double thr, const type_ecp::ecpparam& par) {
    kwx_ecp_int(
        add, pairs, coord, basis, natoms, nops, thr, par,
        [&](std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep, std::vector<double>& orb) {
            // Over the operations that fix both atoms: rep(e) the largest image of e, orb(e) the size of e's orbit.
            tripat(ia, ib, natoms, nops, ldimg, img, rep.data(), orb.data(), nullptr, 0, 0);
            return true;
        });
}

// Runs the pair list in order. Block, images and the last atom pair are single copies reused from
// pair to pair, so a sink must take what it needs from the block before it returns.
void kwx_ecp_int(const ecp_sao_add& add, const ecp_pairlist& pairs, const double* coord,
                 const basis_view& basis, std::int64_t natoms, std::int64_t nops, double thrin,
                 const type_ecp::ecpparam& par, const ecp_tripat& tp) {
    kwx_ecptab();
    // A caller can only tighten the cut-off: the logarithm never drops below ln 1e15, so eps is at
    // most about 1e-15.
    const double thr = std::max(ln1e15, thrin);
    const double eps = std::exp(-thr);
    const std::int64_t lbas = basis.max_l + 1;
    if (lbas - 1 > 6) {
        fio::write_text(6, lstr("Ecp: energy calculations are restricted to") +
                               lstr("gaussians with l quantum number <", std::int64_t{7}));
        quit("Error in kwx_ecp_int");
    }
    std::int64_t lecp = 0, nterms = 0;
    for (std::int64_t c = 1; c <= par.necp; ++c) {
        lecp = std::max(lecp, ecp_centre_lmax(par, c));
        // Each centre has lmax + 1 rows, the local part and the projectors. nterms ends as the
        // highest 1-based term number in use, which is the range whose powers are checked.
        for (std::int64_t r = 1; r <= ecp_centre_lmax(par, c) + 1; ++r) nterms = std::max(nterms, ecp_last(par, r, c));
    }
    if (par.necp == 0 || pairs.ish.empty()) return;
    check_limits(lbas, lecp, par, nterms);
    // Shell numbers are checked before the loop because they index the basis arrays directly.
    for (std::int64_t s : pairs.jsh)
        if (s < 1 || s > basis.nshell()) quit("kwx_ecp_int: shell-pair list names a shell outside the basis");
    for (std::int64_t s : pairs.ish)
        if (s < 1 || s > basis.nshell()) quit("kwx_ecp_int: shell-pair list names a shell outside the basis");

    const std::int64_t nthreads = std::max<std::int64_t>(1, get_max_threads());
    std::vector<ecp_pair_work> work(static_cast<std::size_t>(nthreads));
    for (auto& w : work) w.size(lbas, lecp);
    const std::int64_t ncart = lbas * (lbas + 1) / 2;
    // Sized for the highest shell of the basis; smaller pairs use only the leading ni * nj
    // elements.
    std::vector<double> blk(ncart * ncart);
    std::vector<std::int64_t> rep(natoms);
    std::vector<double> orb(natoms, 1.0);
    for (std::int64_t e = 1; e <= natoms; ++e) rep[e - 1] = e;
    const bool debug = std::filesystem::exists("shells.display");
    // Centre images are used only with more than one operation, more than one ECP centre and more
    // than three atoms; otherwise every centre is summed directly.
    bool flag = nops > 1 && par.necp > 1 && natoms > 3;
    std::int64_t lasta = -1, lastb = -1;

    for (std::size_t k = 1; k <= pairs.ish.size(); ++k) {
        ecp_pair_work& wk = work[static_cast<std::size_t>(get_thread_num())];
        const std::int64_t i = pairs.ish[k - 1];
        const shell& si = basis[i];
        const std::int64_t atom_i = basis.shell2atom[std::size_t(i - 1)],
                           first_i = basis.shell2cart[std::size_t(i - 1)];
        const std::int64_t ni = si.cartesian_size();
        for (std::int64_t q = pairs.ptr[k - 1]; q < pairs.ptr[k]; ++q) {
            const std::int64_t j = pairs.jsh[q - 1];
            const shell& sj = basis[j];
            const std::int64_t atom_j = basis.shell2atom[std::size_t(j - 1)],
                               first_j = basis.shell2cart[std::size_t(j - 1)];
            const std::int64_t nj = sj.cartesian_size();
            const double w = 1.0 / static_cast<double>(pairs.nw[q - 1]);
            // The images depend on the two atoms alone, so they are kept while consecutive pairs
            // stay on the same atoms. A refusal by the callback switches the reduction off for the
            // rest of the run.
            if (flag && (atom_i != lasta || atom_j != lastb)) {
                if (!tp(atom_i, atom_j, rep, orb)) flag = false;
                lasta = atom_i;
                lastb = atom_j;
            }
            ecp_int_ij(blk.data(), si, atom_i, sj, atom_j, flag, thr, eps, w, par, coord, rep.data(),
                       orb.data(), wk);
            if (debug) print_block(i, j, ni, nj, blk.data(), "SHELL:");
            // Packs the lower triangle in place. The target never lies behind the source, so
            // nothing is overwritten before it is read: for nj = 3, element (3, 1) moves from 6 to
            // 3.
            if (i == j)
                for (std::int64_t r = 1; r <= ni; ++r)
                    for (std::int64_t s = 1; s <= r; ++s)
                        blk[r * (r - 1) / 2 + s - 1] = blk[(r - 1) * nj + s - 1];
            // The group order is passed as the scale, and the transpose factor is 1 because the
            // scalar matrix is symmetric.
            add(blk.data(), first_i, first_i + ni - 1, first_j, first_j + nj - 1, i == j,
                static_cast<double>(nops), 1.0);
        }
    }
}

// Each contracted block is summed over primitive pairs, ECP atoms and projectors. In AO mode the
// results go straight into outx, outy and outz and add is not used; otherwise add must point to
// three sinks, in the order x, y, z.
void kwx_ecp_so(std::vector<double>& outx, std::vector<double>& outy, std::vector<double>& outz,
                const ecp_sao_add* add, const double* coord, const basis_view& basis,
                std::span<const std::int64_t> ncore, const type_ecp::ecpparam& so, std::int64_t natoms,
                std::int64_t nirrep, std::int64_t ishfirst, std::int64_t ishlast, double t0, bool aomode) {
    kwx_ecptab();
    kwx_ecp_tabso();
    const ecp_angtab_t& tab = ecp_angtab;
    const std::int64_t lbas = std::max(basis.max_l + 1, 0);
    if (lbas - 1 > 6) {
        fio::write_text(6, lstr("act_ang,mxang:", lbas - 1, std::int64_t{6}));
        quit("kwx_ecp_so: MXANG out of range");
    }
    // Only atoms with core electrons count, matching the atoms that the integral loop visits.
    std::int64_t lso = 0, nterms = 0;
    for (std::int64_t e = 1; e <= natoms; ++e)
        if (ncore[e - 1] > 0) lso = std::max(lso, ecp_atom_lsomax(so, e));
    // Both limits are checked before the term ranges of the projectors are read.
    if (lso > 5) quit("MXPROJ");
    // The angular-momentum list holds the projectors l = 1..4; an h projector is refused rather than
    // silently left out of the matrices.
    if (lso > 4) quit("MXPROJ: spin-orbit ECP projectors above l = 4 (g) are not supported");
    for (std::int64_t e = 1; e <= natoms; ++e)
        if (ncore[e - 1] > 0)
            for (std::int64_t r = 1; r <= ecp_atom_lsomax(so, e); ++r)
                nterms = std::max(nterms, ecp_last(so, r, e));
    if (!aomode && nirrep > 1)
        quit("kwx_ecp_so: the spin-orbit ECP integrals in the SAO basis need a run without point-group "
             "symmetry (use C1)");
    check_limits(std::max<std::int64_t>(lbas, 1), lso + 1, so, nterms);

    const std::int64_t L = std::max<std::int64_t>(lbas, 1);
    // With L = 3 and lso = 2 there are 6 Cartesians, powers of r from 0 to 4, up to 5 orders
    // lambda per side and up to 5 components per projector.
    const std::int64_t ncart = L * (L + 1) / 2, d1 = 2 * L - 1, d2 = L + lso, ld2 = 2 * lso + 1;
    const std::int64_t m = std::max(2 * L - 1, L + lso);
    std::vector<double> pa(3 * L, 0.0), pb(3 * L, 0.0), tx(m + 2, 0.0), ty(m + 2, 0.0), tz(m + 2, 0.0);
    // Shells l < m have m * m harmonics; the extra element is there because harmonic numbers start
    // at 1.
    std::vector<double> ya(m * m + 1, 0.0), yb(m * m + 1, 0.0);
    std::vector<double> wa(std::max<std::int64_t>(L * ld2 * ncart * d2, 1)), wb(wa.size());
    std::vector<double> res(std::max<std::int64_t>(d1 * d2 * d2, 1)), blk(3 * ncart * ncart);
    const double T = std::max(ln1e15, t0), eps = std::exp(-T);
    const bool debug = std::filesystem::exists("shells.display");
    // The zeroth powers are set once. The later loops write from power 1 upwards and build on
    // these ones.
    for (int d = 0; d < 3; ++d) pa[d * L] = pb[d * L] = 1.0;
    tx[0] = ty[0] = tz[0] = 1.0;
    std::vector<double>* outs[3] = {&outx, &outy, &outz};

    if (ishlast > basis.nshell()) quit("kwx_ecp_so: row shells beyond the last shell of the basis");
    // A caller can split the work by rows; a last shell below the first computes nothing.
    for (std::int64_t i = std::max<std::int64_t>(ishfirst, 1); i <= ishlast; ++i) {
        const shell& si = basis[i];
        const std::int64_t la = si.l, na = si.cartesian_size();
        const std::int64_t atom_i = basis.shell2atom[std::size_t(i - 1)],
                           first_i = basis.shell2cart[std::size_t(i - 1)];
        for (std::int64_t j = 1; j <= i; ++j) {
            const shell& sj = basis[j];
            const std::int64_t lb = sj.l, nb = sj.cartesian_size();
            const std::int64_t atom_j = basis.shell2atom[std::size_t(j - 1)],
                               first_j = basis.shell2cart[std::size_t(j - 1)];
            // Blocks are ncart * ncart apart but use row stride nb inside, so clearing na * nb
            // elements is enough.
            for (int k = 0; k < 3; ++k) std::fill(blk.begin() + k * ncart * ncart, blk.begin() + k * ncart * ncart + na * nb, 0.0);
            for (std::size_t ip = 0; ip < si.nprim(); ++ip) {
                const double a = si.alpha[ip];
                for (std::size_t jp = 0; jp < sj.nprim(); ++jp) {
                    const double b = sj.alpha[jp];
                    const double coef = 12.566370614359172 * si.contr[ip] * sj.contr[jp];
                    const double s = 4.0 * std::pow(4.0 * a, static_cast<double>(la + 1)) *
                                     std::pow(4.0 * b, static_cast<double>(lb + 1)) * std::sqrt(2.0 * a * 2.0 * b);
                    const double p = a + b, mu = a * b / p;
                    for (std::int64_t e = 1; e <= natoms; ++e) {
                        const std::int64_t lsomax = ecp_atom_lsomax(so, e);
                        if (ncore[e - 1] == 0 || lsomax + 1 <= 1) continue;
                        const double* E = coord + 3 * (e - 1);
                        double ea[3], eb[3];
                        for (int d = 0; d < 3; ++d) {
                            ea[d] = E[d] - si.O[std::size_t(d)];
                            eb[d] = E[d] - sj.O[std::size_t(d)];
                        }
                        const double da = std::sqrt(ea[0] * ea[0] + ea[1] * ea[1] + ea[2] * ea[2]);
                        const double db = std::sqrt(eb[0] * eb[0] + eb[1] * eb[1] + eb[2] * eb[2]);
                        const double fa = la == 0 ? 1.0 : std::pow(da, static_cast<double>(la));
                        const double fb = lb == 0 ? 1.0 : std::pow(db, static_cast<double>(lb));
                        // At distance r from the ECP atom the two Gaussians have the joint
                        // exponent p(r - r0)^2 + e0, so exp(-e0) limits their product. With T at
                        // its floor of about 34.5 and mu = 1, distances 7 and 1 give 36 and are
                        // skipped, while 7 and 2 give 25 and stay.
                        const double e0 = mu * (da - db) * (da - db);
                        if (e0 > T) continue;
                        for (int d = 0; d < 3; ++d) {
                            for (std::int64_t q = 1; q <= la; ++q) pa[q + d * L] = pa[q - 1 + d * L] * ea[d];
                            for (std::int64_t q = 1; q <= lb; ++q) pb[q + d * L] = pb[q - 1 + d * L] * eb[d];
                        }
                        const bool aon = atom_i == e, bon = atom_j == e;
                        // A shell sitting on the ECP atom has no direction, so its unit vector
                        // stays zero and only lambda = 0 is left. This also avoids dividing by a
                        // zero distance.
                        double ka = 0.0, kb = 0.0, ua[3] = {0, 0, 0}, ub[3] = {0, 0, 0};
                        std::int64_t nlama = 1, nlamb = 1;
                        if (!aon) {
                            ka = 2.0 * a * da;
                            // Orders run from 0 to lsomax + la, so lsomax = 3 and la = 2 give 6
                            // values.
                            nlama = lsomax + la + 1;
                            // The unit vector points from the ECP atom to the shell's centre,
                            // hence the sign change.
                            for (int d = 0; d < 3; ++d) ua[d] = -ea[d] / da;
                        }
                        if (!bon) {
                            kb = 2.0 * b * db;
                            nlamb = lsomax + lb + 1;
                            for (int d = 0; d < 3; ++d) ub[d] = -eb[d] / db;
                        }
                        // lx is l + 1. It starts at 2 because an s projector has no spin-orbit
                        // part.
                        std::int64_t top = lsomax + 1, start = 2, step = 1;
                        if (aon && bon) {
                            // On the ECP atom a Cartesian shell holds only l = la, la - 2, and so
                            // on. la = 3 starts at lx = 2 and reaches l = 1 and 3; la = 2 starts
                            // at lx = 3. With both shells there, the parities must agree.
                            start = (la + 1) % 2 + 2;
                            if (start != (lb + 1) % 2 + 2) continue;
                            top = std::min({top, la + 1, lb + 1});
                            step = 2;
                        } else if (aon) {
                            start = (la + 1) % 2 + 2;
                            top = std::min(top, la + 1);
                            step = 2;
                        } else if (bon) {
                            start = (lb + 1) % 2 + 2;
                            top = std::min(top, lb + 1);
                            step = 2;
                        }
                        // This catches, for example, an s shell on the ECP atom, where start is 3
                        // and top is 1.
                        if (start > top) continue;
                        ecp_pref(la + top, ua[0], ua[1], ua[2], tx.data(), ty.data(), tz.data(), ya.data());
                        ecp_pref(lb + top, ub[0], ub[1], ub[2], tx.data(), ty.data(), tz.data(), yb.data());
                        for (std::int64_t lx = start; lx <= top; lx += step) {
                            const std::int64_t l = lx - 1;
                            // Triangle rule in terms of lambda + 1: for l = 2 and la = 1, laf is 2
                            // and lal is 4, so lambda runs from 1 to 3 unless nlama cuts it
                            // earlier.
                            const std::int64_t laf = std::max<std::int64_t>(lx - la, 1), lal = std::min(lx + la, nlama);
                            const std::int64_t lbf = std::max<std::int64_t>(lx - lb, 1), lbl = std::min(lx + lb, nlamb);
                            if (laf > lal || lbf > lbl) continue;
                            // Row l is projector l here; the spin-orbit record has no local row in
                            // front.
                            const bool nz = type2rad(ecp_first(so, l, e), ecp_last(so, l, e), la, lb, nlama, nlamb, lx, d1,
                                                     d2, p, e0, ka, kb, fa, fb, da, db, s, coef, T, eps,
                                                     so.npow.data(), so.coef.data(), so.alpha.data(), res.data());
                            if (!nz) continue;
                            auto R = [&](std::int64_t n, std::int64_t lb1, std::int64_t la1) {
                                return res[n + d1 * ((lb1 - 1) + d2 * (la1 - 1))];
                            };
                            // Looks only at the radial values that the sum below will use. If none
                            // exceeds eps, the costlier angular factors are not computed.
                            bool big = false;
                            for (std::int64_t A = laf; A <= lal && !big; ++A) {
                                // dA is the lowest contributing power on side A and nAmax the
                                // highest one of the same parity within la. For la = 3 and l = 2,
                                // lambda = 1 gives powers 1 and 3, lambda = 2 gives 0 and 2.
                                const std::int64_t dA = std::llabs(l - (A - 1)), nAmax = dA + 2 * ((la - dA) / 2);
                                for (std::int64_t B = lbf; B <= lbl && !big; ++B) {
                                    const std::int64_t dB = std::llabs(l - (B - 1)), nBmax = dB + 2 * ((lb - dB) / 2);
                                    for (std::int64_t n = dA + dB; n <= nAmax + nBmax; n += 2)
                                        if (std::fabs(R(n, B, A)) > eps) {
                                            big = true;
                                            break;
                                        }
                                }
                            }
                            if (!big) continue;
                            // Cartesian functions are numbered from 1 across all shells: s is 1, p
                            // is 2 to 4, and la = 2 gives 2 * 3 * 4 / 6 + 1 = 5.
                            const std::int64_t ifa = la * (la + 1) * (la + 2) / 6 + 1, ila = ifa + na - 1;
                            const std::int64_t ifb = lb * (lb + 1) * (lb + 2) / 6 + 1, ilb = ifb + nb - 1;
                            ang3(ifa, ila, pa.data(), lx, laf, lal, ya.data(), wa.data(), L, ld2);
                            ang3(ifb, ilb, pb.data(), lx, lbf, lbl, yb.data(), wb.data(), L, ld2);
                            const std::int64_t nsa = lal - laf + 1, nsb = lbl - lbf + 1;
                            for (std::int64_t ia = 1; ia <= na; ++ia)
                                for (std::int64_t ib = 1; ib <= nb; ++ib) {
                                    // A function with itself: the two angular factors are the same, so
                                    // every bracket vanishes; rounding must not leave a residue.
                                    if (i == j && ia == ib) continue;
                                    double sk[3] = {0, 0, 0};
                                    for (std::int64_t A = laf; A <= lal; ++A) {
                                        const std::int64_t dA = std::llabs(l - (A - 1)), nAmax = dA + 2 * ((la - dA) / 2);
                                        const double* WA = wa.data() + L * ld2 * ((A - laf) + nsa * (ia - 1));
                                        for (std::int64_t B = lbf; B <= lbl; ++B) {
                                            const std::int64_t dB = std::llabs(l - (B - 1)),
                                                               nBmax = dB + 2 * ((lb - dB) / 2);
                                            const double* WB = wb.data() + L * ld2 * ((B - lbf) + nsb * (ib - 1));
                                            for (std::int64_t n = dA + dB; n <= nAmax + nBmax; n += 2) {
                                                const double rr = R(n, B, A);
                                                // These bounds keep both nA and n - nA within their
                                                // own ranges. With nA from 0 to 2, the B power from
                                                // 1 to 3 and n = 3, nA takes 0 and 2, paired with 3
                                                // and 1. Both bounds have the parity of dA, so steps
                                                // of 2 are right.
                                                const std::int64_t lo = std::max(dA, n - nBmax), hi = std::min(nAmax, n - dB);
                                                for (int k = 1; k <= 3; ++k) {
                                                    double sum = 0.0;
                                                    for (std::int64_t en = tab.sofirst[l]; en <= tab.solast[l]; ++en) {
                                                        const std::int64_t ca = tab.soia[en][k] - 1, cb = tab.soib[en][k] - 1;
                                                        double br = 0.0;
                                                        for (std::int64_t nA = lo; nA <= hi; nA += 2)
                                                            br += WA[nA + L * ca] * WB[n - nA + L * cb] -
                                                                  WA[nA + L * cb] * WB[n - nA + L * ca];
                                                        sum += tab.soc[en][k] * br;
                                                    }
                                                    sk[k - 1] += sum * rr;
                                                }
                                            }
                                        }
                                    }
                                    // Adds to the block, since projectors, atoms and primitive
                                    // pairs all contribute to the same element.
                                    for (int k = 0; k < 3; ++k) blk[k * ncart * ncart + (ia - 1) * nb + ib - 1] += sk[k];
                                }
                        }
                    }
                }
            }
            if (debug) {
                std::string text = fstr("(a,4i4)", "SHXYZ:", i, j, na, nb);
                for (int k = 0; k < 3; ++k)
                    for (std::int64_t r = 1; r <= na; ++r) {
                        const std::int64_t ns = (i == j) ? r : nb;
                        const double* row = blk.data() + k * ncart * ncart + (r - 1) * nb;
                        text += fstr("(10f20.12)", std::span<const double>(row, static_cast<std::size_t>(ns)));
                    }
                fio::write_text(6, text);
            }
            if (aomode) {
                for (int k = 0; k < 3; ++k) {
                    std::vector<double>& o = *outs[k];
                    for (std::int64_t ia = 1; ia <= na; ++ia) {
                        const std::int64_t mu = first_i + ia - 1;
                        for (std::int64_t ib = 1; ib <= (i == j ? ia : nb); ++ib) {
                            const std::int64_t nu = first_j + ib - 1;
                            // Plain assignment is enough because each shell pair is visited once
                            // and its block is already fully summed. The arrays must already have
                            // room for the packed triangle, as nothing resizes them here.
                            o[mu * (mu - 1) / 2 + nu - 1] = blk[k * ncart * ncart + (ia - 1) * nb + ib - 1];
                        }
                    }
                }
            } else {
                for (int k = 0; k < 3; ++k) {
                    double* c = blk.data() + k * ncart * ncart;
                    if (i == j)
                        for (std::int64_t r = 1; r <= na; ++r)
                            for (std::int64_t q = 1; q <= r; ++q) c[r * (r - 1) / 2 + q - 1] = c[(r - 1) * nb + q - 1];
                    // The transpose factor -1 tells the sink to flip the sign of elements it
                    // stores at the mirrored position.
                    add[k](c, first_i, first_i + na - 1, first_j, first_j + nb - 1, i == j, 1.0, -1.0);
                }
            }
        }
    }
}

} // namespace qx
