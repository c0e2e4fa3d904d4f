/*
 * Evaluates the two-electron repulsion block of a shell pair against a second, separately placed
 * copy of itself, and hands it on for reduction to the basis-function diagonal. Control enters at
 * gvonr, which checks the types, picks a kernel by type code, has it fill the Cartesian block g.x
 * and passes that to tratru. The (p s | p s) case is worked out here in closed form; the others go
 * through two_electron_engine, which turns the two copies into bra and ket records. Those engines
 * write into the caller's engine_work, so one such object must not serve two calls at once.
 */
#include "intlib/diag_quartet.hpp"

#include "intlib/eri_dispatch.hpp"
#include "intlib/eri_lowl_kernels.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace qx {

using i64 = std::int64_t;

void allocate_engine_work(engine_work& w, i64 myy, std::string_view message) {
    // The recorded length must match the scratch built from it, because gvonr compares it with a
    // quartet's need before reusing the storage. A request of 0 or less becomes 1.
    w.myy = std::max<i64>(myy, 1);
    try {
        w.asra = std::make_unique<eri::asra_work>(w.myy);
    } catch (const std::bad_alloc&) {
        quit(message);
    }
}

i64 diagonal_myy(i64 ntypes) {
    i64 best = 1;
    // Only b <= a is scanned, as gvonr measures only such pairs; ntypes = 3 gives six, and ntypes
    // below 1 returns 1.
    for (i64 a = 1; a <= ntypes; ++a)
        for (i64 b = 1; b <= a; ++b) {
            i64 n = 0;
            eri::asrastat(n, a, b, a, b);
            best = std::max(best, n);
        }
    return best;
}

namespace {

// The engines of the two-electron integrals on one diagonal-type quartet.
void two_electron_engine(const gvonr_args& g, std::string_view kernel) {
    const pair_copy& f = *g.first;
    const pair_copy& s = *g.second;
    engine_work& w = *g.work;
    shell& a = w.sha;
    shell& b = w.shb;
    a.alpha.assign(f.expa, f.expa + f.npa);
    a.contr.assign(f.coefa, f.coefa + f.npa);
    b.alpha.assign(f.expb, f.expb + f.npb);
    b.contr.assign(f.coefb, f.coefb + f.npb);
    // Types count from 1 but l from 0, so la = 2 becomes l = 1.
    a.l = int(g.la - 1);
    b.l = int(g.lb - 1);
    for (int k = 0; k < 3; ++k) {
        a.O[std::size_t(k)] = f.a[k];
        b.O[std::size_t(k)] = f.b[k];
    }
    eri::ijprim(g.thresh, g.lsame, a, b, w.pairs);
    eri::ket_pair k;
    // The ket borrows the second copy's arrays. Unlike set_ket, this leaves the coefficients
    // unscaled, which keeps 2 pi^(5/2) out of g.x.
    k.expc = s.expa;
    k.coefc = s.coefa;
    k.expd = s.expb;
    k.coefd = s.coefb;
    k.nprc = s.npa;
    k.nprd = s.npb;
    for (int c = 0; c < 3; ++c) {
        k.cdvec[c] = s.a[c] - s.b[c];
        k.cdmid[c] = 0.5 * (s.a[c] + s.b[c]);
        k.cdhalf[c] = 0.5 * k.cdvec[c];
    }
    // Not recomputed from cdvec: the caller's dist2 counts even where it differs from the centres'
    // distance, as in s2000.
    k.cdsq = s.dist2;
    if (kernel == "s0000") {
        eri::s0000(g.x, g.nx, g.thresh, k, w.pairs);
    } else if (kernel == "s1111") {
        eri::s1111(g.x, g.nx, g.thresh, k, w.pairs);
    } else if (kernel == "s2200") {
        eri::s2200(g.x, g.nx, g.thresh, k, 1, w.pairs);
    } else if (kernel == "asrar12") {
        eri::corfac cf;
        cf.intyp = g.intyp;
        if (g.lcg) {
            cf.corfacn = g.lcg->corfacn;
            cf.nlcg = g.lcg->nlcg;
            cf.explcg = g.lcg->explcg.data();
            cf.coflcg = g.lcg->coflcg.data();
        }
        eri::asrar12(g.x, g.nx, g.thresh, k, g.la, g.lb, g.lc, g.ld, w.pairs, g.nca, g.ncb, g.nca, g.ncb,
                     *w.asra, cf);
    } else {
        eri::asra(g.x, g.nx, g.thresh, k, g.la, g.lb, g.lc, g.ld, w.pairs, g.nca, g.ncb, g.nca, g.ncb,
                  *w.asra);
    }
}

} // namespace

std::string_view gvonr_kernel(i64 la, i64 lb, i64 lc, i64 ld, bool ldkern, i64 intyp) {
    if (intyp != 0) return "asrar12";
    // Each type takes a decimal digit, and adding 10000 moves the code past the cases below, to
    // asra. Types 3, 1, 3, 1 give 3131: s2200 with ldkern, otherwise 13131 and asra.
    i64 code = 1000 * la + 100 * lb + 10 * lc + ld;
    if (ldkern) {
        if (la > 9) code += 10000;
    } else if (la <= 2) {
        // Types above 9 spill into the next digit: la = 1, lb = 11 gives 1000 + 1100 + 10 + 11 =
        // 2121, the code of s2000, before this shift.
        if (lb > 2) code += 10000;
    } else {
        code += 10000;
        if (la > 9) code += 10000;
    }
    switch (code) {
    case 1111:
        return "s0000";
    case 2121:
        return "s2000";
    case 2222:
        return "s1111";
    case 3131:
        return "s2200";
    default:
        return "asra";
    }
}

void s2000(const gvonr_args& g, bool bra_same_centre) {
    const pair_copy& f = *g.first;
    const pair_copy& s = *g.second;
    double A[3], B[3];
    for (int k = 0; k < 3; ++k) {
        A[k] = f.a[k];
        B[k] = bra_same_centre ? f.a[k] : f.b[k];
    }
    const double ab2 =
        (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    // First-pair primitive data, a's primitives outer.
    struct prim {
        double p, s, pc[3], pref, t[3];
    };
    std::vector<prim> pairs;
    pairs.reserve(std::size_t(f.npa * f.npb));
    double smin = 1.0e4;
    for (i64 i = 0; i < f.npa; ++i)
        for (i64 j = 0; j < f.npb; ++j) {
            const double al = f.expa[i], be = f.expb[j], p = al + be, sv = al * be / p * ab2;
            if (sv > g.thresh) continue;
            prim q{};
            q.p = p;
            q.s = sv;
            for (int k = 0; k < 3; ++k) {
                q.pc[k] = (al * A[k] + be * B[k]) / p;
                // This is p (P - A), P being the pair's centre in pc; the matching 1/p sits in
                // pref. With al = 1, be = 3 and A - B = 2, P - A is -1.5 and t is -6.
                q.t[k] = -be * (A[k] - B[k]);
            }
            q.pref = f.coefa[i] * f.coefb[j] * std::exp(-sv) / p;
            smin = std::min(smin, sv);
            pairs.push_back(q);
        }
    double acc[3][3] = {}, diag = 0.0;
    const double cmd[3] = {s.a[0] - s.b[0], s.a[1] - s.b[1], s.a[2] - s.b[2]};
    for (i64 i = 0; i < s.npa; ++i)
        for (i64 j = 0; j < s.npb; ++j) {
            const double al = s.expa[i], be = s.expb[j], q = al + be, s2 = al * be / q * s.dist2;
            // If even the least damped first pair fails with this primitive, the whole inner loop
            // can be skipped.
            if (smin + s2 > g.thresh) continue;
            double Q[3], v[3];
            for (int k = 0; k < 3; ++k) {
                // Equals (al c + be d) / q: al = 3, be = 1 weights the centres 0.75 and 0.25.
                Q[k] = 0.5 * (s.a[k] + s.b[k]) + 0.5 * cmd[k] * (al - be) / q;
                v[k] = be * cmd[k];
            }
            const double pref2 = s.coefa[i] * s.coefb[j] * std::exp(-s2) / q;
            for (const prim& pp : pairs) {
                if (pp.s + s2 > g.thresh) continue;
                const double p = pp.p, rho = p * q / (p + q);
                const double u[3] = {pp.pc[0] - Q[0], pp.pc[1] - Q[1], pp.pc[2] - Q[2]};
                const double t = rho * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                // v is q (C - Q), opposite in sign to t, and the minus here makes up for it.
                const double gg = -(pp.pref * pref2) / (p * q * std::sqrt(p + q));
                double fb[3];
                boys_values(2, t, fb);
                const double L = gg * fb[0], K = -rho * gg * fb[1], N = rho * rho * gg * fb[2];
                for (int b = 0; b < 3; ++b)
                    for (int c = 0; c < 3; ++c)
                        acc[b][c] += v[b] * (K * u[c] + L * pp.t[c]) + u[b] * (N * u[c] + K * pp.t[c]);
                // The part present only for equal directions is the same for x, y and z, so it is
                // summed once and added, halved, at the end.
                diag += K;
            }
        }
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 3; ++b)
            g.x[b + 3 * c] = acc[b][c] + (b == c ? 0.5 * diag : 0.0);
}

void gvonr(gvonr_args& g) {
    if (g.lc != g.la || g.ld != g.lb) quit("error in gvonr");
    pair_copy& f = *g.first;
    // Set for the caller: neither branch below reads it, since both work from the centres.
    if (g.lsame) {
        f.dist2 = 0.0;
    } else {
        f.dist2 = 0.0;
        for (int k = 0; k < 3; ++k)
            f.dist2 += (f.a[k] - f.b[k]) * (f.a[k] - f.b[k]);
    }
    const std::string_view kernel = gvonr_kernel(g.la, g.lb, g.lc, g.ld, g.ldkern, g.intyp);
    if (kernel == "s2000") {
        s2000(g, g.lsame);
    } else {
        // The general engine sizes its scratch for the largest quartet of the caller's basis. A pair with
        // la < lb is not measured: the engine refuses it with its own message.
        i64 need = 1;
        if (g.la >= g.lb) eri::asrastat(need, g.la, g.lb, g.lc, g.ld);
        // Storage is replaced only when absent or too short, so work sized by diagonal_myy serves
        // all types in its range without reallocation.
        if (!g.work->asra || g.work->myy < need)
            allocate_engine_work(*g.work, need, "allocation error 2 in shrnk0");
        two_electron_engine(g, kernel);
    }
    tratru(g.la, g.lb, g.nca, g.ncb, g.nsa, g.nsb, g.x, g.w, g.out, *g.tab);
}

} // namespace qx
