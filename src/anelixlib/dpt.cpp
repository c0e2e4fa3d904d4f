#include "anelixlib/dpt.hpp"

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
    // the index tables carry the derivatives: two degrees above the pair degrees of the SCF
    if (global_index_tables().lqq < 2 * (c.view.max_l + 1)) indgen(2 * (c.view.max_l + 1));
    const auto t = one_electron(c, "kinetic", integral_basis::cartesian);
    e.pvp = trace(d, pvp_cartesian(c, in.finnuc, log));
    e.reorth = trace(w, t);

    // G from the pgp integrals through the Fock build, which makes 2 J[D] - K[D] of the density it gets
    const auto ipq = shell_blocked_ipq(c.view);
    double qpmax = 0.0;
    auto qpair = cartesian_pair_bounds(c.view, qpmax);
    std::vector<double> dpmax(qpair.size(), 0.0);
    std::vector<std::vector<double>> sets;
    if (uhf) {
        std::vector<double> s1(d.size()), s2(d.size());
        for (std::size_t k = 0; k < d.size(); ++k) {
            s1[k] = 0.5 * (da[k] + db[k]);
            s2[k] = 0.5 * (da[k] - db[k]);
        }
        sets = {s1, s2};
    } else {
        std::vector<double> h(d.size());
        for (std::size_t k = 0; k < d.size(); ++k)
            h[k] = 0.5 * d[k];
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
    a.thrlog = -std::log(in.thrint);
    a.rec = &rec;
    a.twospin = uhf;
    a.dpt = true;
    // The pgp batch has every permutational symmetry of an ordinary batch and the densities are symmetric,
    // so it is contracted as one: Coulomb and exchange both. Only then does a lone electron's Coulomb part
    // cancel its exchange part, leaving no two-electron term for one electron.
    a.noj = false;
    a.asym = false;
    fock_counters cnt;
    shloop(a, cnt);
    if (uhf) {
        e.pgp = 0.5 * (trace(da, unpack_fock(f.data(), ipq)) + trace(db, unpack_fock(f.data() + ntri, ipq)));
    } else {
        e.pgp = 0.5 * trace(d, unpack_fock(f.data(), ipq));
    }
    return e;
}

dpt_energies dptdrv(const calculation& c, const dpt_input& in, std::ostream& out) {
    if (in.nprocs > 1) quit("dptdrv not parallelized");
    std::vector<double> da, db, w;
    const std::size_t nslot = c.occ.alpha.size();
    std::vector<double> n(nslot), nw(nslot);
    if (in.uhf || in.restricted_open) {
        // One density per spin. A restricted open-shell run has one set of orbitals for both spins, its open
        // shells counted as alpha electrons.
        const mo_set& beta = in.uhf ? c.beta : c.alpha;
        da = density_in_ao(c, c.alpha, c.occ.alpha, true);
        db = density_in_ao(c, beta, c.occ.beta, true);
        for (std::size_t k = 0; k < nslot; ++k)
            nw[k] = -2.0 * c.occ.alpha[k] * c.alpha.energy[k];
        w = density_in_ao(c, c.alpha, nw, true);
        for (std::size_t k = 0; k < nslot; ++k)
            nw[k] = -2.0 * c.occ.beta[k] * beta.energy[k];
        const auto wb = density_in_ao(c, beta, nw, true);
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
