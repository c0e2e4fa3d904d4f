#include "anelixlib/dpt.hpp"

#include "algebralib/lapack.hpp"
#include "intlib/hasra.hpp"
#include "intlib/indgen.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/stv.hpp"
#include "orvexlib/fock_build.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

namespace qx {

namespace {

using i64 = std::int64_t;

inline std::size_t z(i64 v) {
    return static_cast<std::size_t>(v);
}

double trace(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        s += a[k] * b[k];
    return s;
}

// The shell one degree up (coefficients times 2 alpha, the derivative's exponent factor) or down.
shell shifted(const shell& s, int by) {
    shell t = s;
    t.l = s.l + by;
    t.pure = false;
    if (by > 0)
        for (std::size_t p = 0; p < s.nprim(); ++p)
            t.contr[p] *= 2.0 * s.alpha[p];
    return t;
}


// The two-electron matrices of the Fock build over the Cartesian functions (square, column-major): for one
// density D (db empty) J[D] - 1/2 K[D], for the two spin densities J[Da + Db] - K[Ds] of each spin. pgp
// takes the integrals of the derivative functions in place of the ordinary ones.
std::vector<std::vector<double>> two_electron(const calculation& c, const std::vector<double>& da,
                                              const std::vector<double>& db, double thrint, bool pgp) {
    const bool twospin = !db.empty();
    // the index tables carry the derivatives: two degrees above the pair degrees of the SCF
    if (global_index_tables().lqq < 2 * (c.view.max_l + 1)) indgen(2 * (c.view.max_l + 1));
    const auto ipq = shell_blocked_ipq(c.view);
    double qpmax = 0.0;
    auto qpair = cartesian_pair_bounds(c.view, qpmax);
    std::vector<double> dpmax(qpair.size(), 0.0);
    std::vector<std::vector<double>> sets;
    if (twospin) {
        std::vector<double> s1(da.size()), s2(da.size());
        for (std::size_t k = 0; k < da.size(); ++k) {
            s1[k] = 0.5 * (da[k] + db[k]);
            s2[k] = 0.5 * (da[k] - db[k]);
        }
        sets = {s1, s2};
    } else {
        std::vector<double> h(da.size());
        for (std::size_t k = 0; k < da.size(); ++k)
            h[k] = 0.5 * da[k];
        sets = {h};
    }
    const i64 ntri = ipq.back();
    std::vector<double> packed, f(z(ntri) * sets.size(), 0.0);
    for (const auto& m : sets) {
        const auto p = pack_blocked(m, ipq);
        packed.insert(packed.end(), p.begin(), p.end());
    }
    thrrec rec;
    shloop_args a;
    a.basis = &c.view;
    a.ipq = ipq.data();
    a.ntri = ntri;
    a.ncomp = i64(sets.size());
    a.ndens = 1;
    a.dens = packed.data();
    a.fock = f.data();
    a.dpmax = dpmax.data();
    a.qpair = qpair.data();
    a.qpmax = qpmax;
    a.thrlog = -std::log(thrint);
    a.rec = &rec;
    a.twospin = twospin;
    a.dpt = pgp;
    // The pgp batch has every permutational symmetry of an ordinary batch and the densities are symmetric,
    // so it is contracted as one: Coulomb and exchange both. Only then does a lone electron's Coulomb part
    // cancel its exchange part, leaving no two-electron term for one electron.
    a.noj = false;
    a.asym = false;
    fock_counters cnt;
    shloop(a, cnt);
    std::vector<std::vector<double>> g;
    for (std::size_t s = 0; s < sets.size(); ++s)
        g.push_back(unpack_fock(f.data() + s * z(ntri), ipq));
    return g;
}

// The energy-weighted density of a restricted open-shell determinant, W = -2 (Da Fa Da + Db Fb Db) with
// Fs = h + J[Da + Db] - K[Ds] the spin Fock matrices of its density. Between a closed and an open orbital of
// one irrep the Lagrangian has a block of its own, which the orbital energies do not hold, and the
// energies themselves depend on the operator the orbitals were made canonical with. This form is the
// whole Lagrangian and is the same for every choice of canonical orbitals of the two shells.
std::vector<double> open_shell_lagrangian(const calculation& c, const std::vector<double>& da,
                                          const std::vector<double>& db, double thrint) {
    const i64 n = c.ncart();
    const auto h = one_electron(c, "core", integral_basis::cartesian);
    const auto g = two_electron(c, da, db, thrint, false);
    std::vector<double> w(z(n * n), 0.0), f(z(n * n)), fd(z(n * n));
    for (int s = 0; s < 2; ++s) {
        const std::vector<double>& ds = s == 0 ? da : db;
        for (std::size_t k = 0; k < f.size(); ++k)
            f[k] = h[k] + g[z(s)][k];
        dgemm('N', 'N', n, n, n, 1.0, f.data(), n, ds.data(), n, 0.0, fd.data(), n);
        dgemm('N', 'N', n, n, n, -2.0, ds.data(), n, fd.data(), n, 1.0, w.data(), n);
    }
    return w;
}

} // namespace

std::vector<double> pvp_cartesian(const calculation& c, bool finnuc, std::ostream& log) {
    const basis_view& v = c.view;
    const i64 n = c.ncart(), ns = v.nshell();
    std::vector<double> eta;
    if (finnuc) eta = finite_nucleus_exponents(c.mol, log);
    std::vector<charge_site> nuclei;
    for (i64 a = 0; a < c.mol.natoms; ++a) {
        const auto u = z(a);
        nuclei.push_back({c.mol.xyz[3 * u], c.mol.xyz[3 * u + 1], c.mol.xyz[3 * u + 2], -c.mol.charge[u],
                          eta.empty() ? 0.0 : eta[u]});
    }
    std::vector<double> p(z(n * n), 0.0), blk[4], out;
    for (i64 i = 1; i <= ns; ++i)
        for (i64 j = 1; j <= i; ++j) {
            const shell &a = v[i], &b = v[j];
            const i64 na = ncart(a.l), nb = ncart(b.l);
            // the blocks <a+-1| V |b+-1> in the weights of the derivative, combined as the pgp blocks are
            const shell up[2] = {shifted(a, 1), shifted(b, 1)};
            const int da[4] = {1, 1, -1, -1}, db[4] = {1, -1, 1, -1};
            for (int k = 0; k < 4; ++k) {
                blk[k].clear();
                if ((da[k] < 0 && a.l == 0) || (db[k] < 0 && b.l == 0)) continue;
                const shell sa = da[k] > 0 ? up[0] : shifted(a, -1), sb = db[k] > 0 ? up[1] : shifted(b, -1);
                blk[k].assign(z(ncart(sa.l) * ncart(sb.l)), 0.0);
                potential_block(sa, sb, nuclei, blk[k].data());
            }
            out.assign(z(na * nb), 0.0);
            const auto ptr = [&](int k) { return blk[k].empty() ? nullptr : blk[k].data(); };
            formpgp(ptr(3), ptr(2), ptr(1), ptr(0), a.l + 1, b.l + 1, 1, 1, out.data());
            const i64 oa = v.shell2cart[z(i - 1)] - 1, ob = v.shell2cart[z(j - 1)] - 1;
            for (i64 q = 0; q < nb; ++q)
                for (i64 r = 0; r < na; ++r) {
                    p[z((ob + q) * n + oa + r)] = out[z(r + na * q)];
                    p[z((oa + r) * n + ob + q)] = out[z(r + na * q)];
                }
        }
    return p;
}

dpt_energies dpthf(const calculation& c, const std::vector<double>& da, const std::vector<double>& db,
                   const std::vector<double>& w, const dpt_input& in, std::ostream& log) {
    dpt_energies e;
    const bool uhf = !db.empty();
    std::vector<double> d = da;
    if (uhf)
        for (std::size_t k = 0; k < d.size(); ++k)
            d[k] += db[k];
    if (global_index_tables().lqq < 2 * (c.view.max_l + 1)) indgen(2 * (c.view.max_l + 1));
    const auto t = one_electron(c, "kinetic", integral_basis::cartesian);
    e.pvp = trace(d, pvp_cartesian(c, in.finnuc, log));
    e.reorth = trace(w, t);

    // G from the pgp integrals through the Fock build, which makes 2 J[D] - K[D] of the density it gets
    const auto g = two_electron(c, da, db, in.thrint, true);
    if (uhf) {
        e.pgp = 0.5 * (trace(da, g[0]) + trace(db, g[1]));
    } else {
        e.pgp = 0.5 * trace(d, g[0]);
    }
    return e;
}

dpt_energies dptdrv(const calculation& c, const dpt_input& in, std::ostream& out) {
    if (in.nprocs > 1) quit("dptdrv not parallelized");
    std::vector<double> da, db, w;
    const std::size_t nslot = c.occ.alpha.size();
    std::vector<double> n(nslot), nw(nslot);
    if (in.restricted_open && !in.uhf) {
        // One set of orbitals for both spins, the open shells counted as alpha electrons; W from the spin
        // Fock matrices of the density, as no orbital energies of such a run stand for its Lagrangian.
        da = density_in_ao(c, c.alpha, c.occ.alpha, true);
        db = density_in_ao(c, c.alpha, c.occ.beta, true);
        w = open_shell_lagrangian(c, da, db, in.thrint);
    } else if (in.uhf) {
        da = density_in_ao(c, c.alpha, c.occ.alpha, true);
        db = density_in_ao(c, c.beta, c.occ.beta, true);
        for (std::size_t k = 0; k < nslot; ++k)
            nw[k] = -2.0 * c.occ.alpha[k] * c.alpha.energy[k];
        w = density_in_ao(c, c.alpha, nw, true);
        for (std::size_t k = 0; k < nslot; ++k)
            nw[k] = -2.0 * c.occ.beta[k] * c.beta.energy[k];
        const auto wb = density_in_ao(c, c.beta, nw, true);
        for (std::size_t k = 0; k < w.size(); ++k)
            w[k] += wb[k];
    } else {
        for (std::size_t k = 0; k < nslot; ++k) {
            n[k] = c.occ.alpha[k] + c.occ.beta[k];
            nw[k] = -2.0 * n[k] * c.alpha.energy[k];
        }
        da = density_in_ao(c, c.alpha, n, true);
        w = density_in_ao(c, c.alpha, nw, true);
    }
    std::ostringstream log;
    const dpt_energies e = dpthf(c, da, db, w, in, log);
    out << log.str();
    dptprt(e, "HF      ", out);
    if (in.restricted_open && !in.uhf && !in.high_spin)
        out << fstr("(5x,a,/)",
                    "Lagrangian of the metric term: high-spin couplings a = 1, b = 2, not the SCF's");
    return e;
}

void dptprt(const dpt_energies& e, const std::string& method, std::ostream& out) {
    const double r = dpt_factor * e.reorth, v = dpt_factor * e.pvp, g = dpt_factor * e.pgp;
    out << fstr("(/,4x,74('-'))");
    out << fstr("(//,5x,a,/,5x,a)", "Relativistic Direct Perturbation Theory", std::string(39, '='));
    out << fstr("(/,5x,a8,a)", "Method: ", method);
    out << fstr("(/,5x,a20,f19.11)", "Reorthonormal.     :", r);
    out << fstr("(5x,a20,f19.11)", "pVp   (scalar)     :", v);
    out << fstr("(5x,a20,f19.11)", "pgp   (scalar)     :", g);
    out << fstr("(/,5x,a20,f19.11)", "Total (scalar)     :", r + v + g);
    out << fstr("(/,4x,74('-'))");
}

} // namespace qx
