/*
 * Runs a contracted quartet (ab|cd) through the production code and through a separate long-double
 * evaluation, so that a test can compare the two blocks word by word. The production path puts the
 * four shells into a small basis, unpacks the bra pair and shell c, sizes the scratch with
 * asrastat and then calls either shells or asra. The reference path shares only the monomial order
 * with the engines: it builds [e0|f0] per primitive quartet, contracts, and transfers angular
 * momentum at the end. A reader for Gaussian-94 basis text supplies shells of real elements in the
 * same form.
 */
#pragma once
// Shells, basis files and an independent long-double evaluation of repulsion integrals
// for the tests of the two-electron engines.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "intlib/eri_dispatch.hpp"
#include "intlib/eri_general.hpp"
#include "intlib/eri_tables.hpp"

namespace eri_test {

constexpr double two_pi_52 = 34.986836655249725; // 2 pi^(5/2)

// The exponents and coefficients run in parallel, one pair per primitive. The coefficients enter
// the integrals as they stand, so any normalisation must already be in them.
struct shell {
    int l = 0;
    int atom = 1;
    std::array<double, 3> xyz{};
    std::vector<double> exps, coefs;
};

inline shell make_shell(int l, std::array<double, 3> xyz, std::vector<double> e, std::vector<double> c) {
    shell s;
    s.l = l;
    s.xyz = xyz;
    s.exps = std::move(e);
    s.coefs = std::move(c);
    return s;
}

// The basis view of a list of shells: shell i on atom atoms[i] (from 1), by default every shell on
// an atom of its own.
struct test_basis {
    qx::basis_view view;
    explicit test_basis(const std::vector<shell>& sh, std::vector<std::int64_t> atoms = {}) {
        // An empty list asks for the default numbering 1, 2, 3 and so on; a list that is passed
        // needs one entry per shell, in the order of the shells.
        if (atoms.empty())
            for (std::size_t i = 0; i < sh.size(); ++i)
                atoms.push_back(static_cast<std::int64_t>(i + 1));
        std::vector<qx::shell> v;
        for (const auto& s : sh) {
            qx::shell g;
            g.l = s.l;
            g.O = s.xyz;
            g.alpha = s.exps;
            g.contr = s.coefs;
            v.push_back(g);
        }
        // The atom count is the highest number in use, not the number of different atoms, so gaps
        // in the numbering are allowed.
        const std::int64_t natoms = atoms.empty() ? 0 : *std::max_element(atoms.begin(), atoms.end());
        view = qx::make_basis_view(v, atoms, natoms);
    }
};

inline bool same_centre(const shell& a, const shell& b) {
    // The comparison is exact: centres that differ by a rounding error count as two atoms and take
    // the general path.
    return a.xyz == b.xyz;
}

// Shells that share a position are put on one atom so that the same-centre paths run.
inline std::vector<std::int64_t> atoms_by_position(const std::vector<shell>& sh) {
    // A shell takes the number of the first earlier shell at its position, otherwise its own place
    // in the list. Positions P, P, Q, P give 1, 1, 3, 1, so atom 2 carries no shell.
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i < sh.size(); ++i) {
        at.push_back(static_cast<std::int64_t>(i + 1));
        for (std::size_t j = 0; j < i; ++j)
            if (same_centre(sh[i], sh[j])) {
                // Shell j was settled in an earlier pass, so its number is already that of the
                // first shell at this position, and the search can stop at the first match.
                at[i] = at[j];
                break;
            }
    }
    return at;
}

// Shells 1 and 2 (the bra pair) and 3 of a basis unpacked, and the arguments of shells for the quartet
// (1 2 | 3 4) into out (n values).
struct first_quartet {
    qx::eri::shell_unpacked ua, ub, uc;
    qx::eri::bra_pairs bra;
    qx::eri::shells_args args;
    // The basis needs at least four shells. The arguments keep the addresses of the view, the work
    // and the output, so all three must outlive this object.
    first_quartet(const qx::basis_view& v, qx::eri::shells_work& w, double* out, std::int64_t n) {
        bool lsamab = false;
        qx::eri::ishlls(1, ua, v);
        // The bra pair is built from shell 1 as just unpacked, so this call has to follow the one
        // that fills ua.
        qx::eri::ijshel(2, 1e30, ua, ub, lsamab, bra, v);
        qx::eri::ishlls(3, uc, v);
        args.gint = out;
        args.ngint = n;
        args.a = &ua;
        args.b = &ub;
        args.bra = &bra;
        args.c = &uc;
        args.d = 4;
        args.basis = &v;
        args.work = &w;
    }
    // args points at the members ua, ub, uc and bra; a copied object would still point into the
    // one it was copied from.
    first_quartet(const first_quartet&) = delete;
    first_quartet& operator=(const first_quartet&) = delete;
};

// Our block of (ab|cd) (la >= lb, lc >= ld), times weight, primitive quartets above threxp dropped. With
// keep the work keeps the ket pair's primitive values, and the block is that of a second quartet of the
// same ket pair, which reads the values the first one kept.
inline std::vector<double> our_block(const shell& a, const shell& b, const shell& c, const shell& d,
                                     bool ldkern = false, double weight = 1.0, double threxp = 1e30,
                                     bool keep = false) {
    const std::vector<shell> four{a, b, c, d};
    const test_basis tb(four, atoms_by_position(four));
    std::int64_t myy = 0;
    qx::eri::asrastat(myy, a.l + 1, b.l + 1, c.l + 1, d.l + 1);
    qx::eri::shells_work w(myy);
    // The block has one value per combination of Cartesian components: (ds|ps) has 6 * 1 * 3 * 1 =
    // 18.
    const std::int64_t n = qx::ncart(a.l) * qx::ncart(b.l) * qx::ncart(c.l) * qx::ncart(d.l);
    // The buffer holds at least 36 values even where the block is smaller, as for (ss|ss) with
    // one; the engine is told the true n, and the surplus is cut off before returning.
    std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(n, 36)), 0.0);
    first_quartet q(tb.view, w, out.data(), n);
    q.args.weight = weight;
    q.args.ldkern = ldkern;
    q.args.threxp = threxp;
    q.args.keep_ket_pairs = keep;
    qx::eri::shells(q.args);
    if (keep) {
        // Overwriting the first result makes sure that the returned block comes from the second
        // call: a value which that call failed to write would show up as -1.
        std::fill(out.begin(), out.end(), -1.0);
        qx::eri::shells(q.args);
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The general engine's block of (ab|cd) on the quartet's own basis, called directly: the dedicated kernels
// of the s-p types run even without ldkern. Primitive quartets above threxp are dropped, by the rule the
// kernels use.
inline std::vector<double> general_block(const shell& a, const shell& b, const shell& c, const shell& d,
                                         double threxp = 1e30) {
    const std::vector<shell> four{a, b, c, d};
    const test_basis tb(four, atoms_by_position(four));
    qx::eri::shell_unpacked ua, ub, uc;
    qx::eri::bra_pairs bra;
    bool same = false;
    qx::eri::ishlls(1, ua, tb.view);
    qx::eri::ijshel(2, 1e30, ua, ub, same, bra, tb.view);
    qx::eri::ishlls(3, uc, tb.view);
    qx::eri::ket_pair k;
    // The constant 2 pi^(5/2) reaches the engine through the coefficients of d. They are scaled in
    // a copy, which must live until asra returns because the ket pair only points to it.
    std::vector<double> cd(d.coefs);
    for (auto& x : cd)
        x *= two_pi_52;
    k.expc = uc.sh->alpha.data();
    k.coefc = uc.sh->contr.data();
    k.nprc = static_cast<std::int64_t>(uc.sh->nprim());
    k.expd = d.exps.data();
    k.coefd = cd.data();
    k.nprd = static_cast<std::int64_t>(d.exps.size());
    // shell2atom is indexed from 0 here, so entries 2 and 3 are c and d, the third and fourth
    // shells.
    const bool lsamcd = tb.view.shell2atom[3] == tb.view.shell2atom[2];
    // With c at z = 0 and d at z = 1.4 the z parts are -1.4 for the difference, 0.7 for the
    // midpoint and -0.7 for the half difference. On one atom the differences are set to zero and
    // the midpoint is the centre itself.
    for (int i = 0; i < 3; ++i) {
        k.cdvec[i] = lsamcd ? 0 : c.xyz[i] - d.xyz[i];
        k.cdmid[i] = lsamcd ? c.xyz[i] : 0.5 * (c.xyz[i] + d.xyz[i]);
        k.cdhalf[i] = lsamcd ? 0 : 0.5 * (c.xyz[i] - d.xyz[i]);
    }
    k.cdsq = k.cdvec[0] * k.cdvec[0] + k.cdvec[1] * k.cdvec[1] + k.cdvec[2] * k.cdvec[2];
    std::int64_t myy = 0;
    // asrastat and asra count angular momentum from 1, so an s shell is passed as 1 and a g shell
    // as 5; ncart takes the plain l.
    qx::eri::asrastat(myy, a.l + 1, b.l + 1, c.l + 1, d.l + 1);
    qx::eri::asra_work w(myy);
    const std::int64_t n = qx::ncart(a.l) * qx::ncart(b.l) * qx::ncart(c.l) * qx::ncart(d.l);
    std::vector<double> gen(static_cast<std::size_t>(n), 0.0);
    qx::eri::asra(gen.data(), n, threxp, k, a.l + 1, b.l + 1, c.l + 1, d.l + 1, bra, qx::ncart(a.l),
                  qx::ncart(b.l), qx::ncart(c.l), qx::ncart(d.l), w);
    return gen;
}

// ---------------------------------------------------------------------------------
// Long-double reference: Obara-Saika vertical recursion over exponent triples for every
// primitive quartet, then the binomial closed form of the two transfers.
using ld = long double;

inline ld boys_ld(int m, ld T) {
    // The series is e^(-T) times the sum of (2T)^i / ((2m+1)(2m+3)...(2m+2i+1)). For T >= 0 no
    // term is negative, so nothing cancels. At T = 0 the first term alone remains and gives
    // 1/(2m+1).
    ld term = 1.0L / (2 * m + 1), sum = term;
    for (int i = 1; i < 5000; ++i) {
        term *= 2 * T / (2 * m + 2 * i + 1);
        sum += term;
        // For large T the terms first grow and fall only once 2m+2i+1 exceeds 2T, so the sum runs
        // until a term no longer counts beside it, not for a fixed number of terms.
        if (term < sum * 1e-21L) break;
    }
    return std::exp(-T) * sum;
}

struct triple_index {
    // L is declared ahead of id because the constructor sizes id with it, and members are
    // initialised in the order of declaration.
    int L;
    std::vector<int> id; // dense map of (x, y, z) with x + y + z <= L
    std::vector<std::array<int, 3>> t;
    explicit triple_index(int Lmax) : L(Lmax), id(static_cast<std::size_t>((L + 1) * (L + 1) * (L + 1)), -1) {
        // Triples are numbered by rising degree, so lowering a component always leads to a smaller
        // number; the recursions rely on this when they walk the numbers upwards. For L = 1 the
        // order is (0,0,0), (1,0,0), (0,1,0), (0,0,1).
        for (int l = 0; l <= L; ++l)
            for (int x = l; x >= 0; --x)
                for (int y = l - x; y >= 0; --y) {
                    int z = l - x - y;
                    id[(x * (L + 1) + y) * (L + 1) + z] = static_cast<int>(t.size());
                    t.push_back({x, y, z});
                }
    }
    // Components must lie in 0 ... L, which is not checked; a triple inside the cube whose degree
    // exceeds L yields -1.
    int operator()(int x, int y, int z) const { return id[(x * (L + 1) + y) * (L + 1) + z]; }
    int size() const { return static_cast<int>(t.size()); }
};

inline ld binom_ld(int n, int k) {
    ld r = 1;
    // Each partial product is itself a binomial coefficient, so the division leaves no remainder:
    // for n = 4, k = 2 the values are 3 and then 3 * 4 / 2 = 6.
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// (ab|cd) over the contracted shells, in the layout out(nd, nc, nb, na), MONOM order.
inline std::vector<ld> reference_block(const shell& a, const shell& b, const shell& c, const shell& d) {
    // All angular momentum is first gathered on a and c, hence the bra triples run to la+lb and
    // the ket triples to lc+ld. M is the highest Boys order needed, since every unit raised uses
    // up one order m.
    const int lab = a.l + b.l, lcd = c.l + d.l, M = lab + lcd;
    triple_index ie(lab), jf(lcd);
    const int ne = ie.size(), nf = jf.size();
    std::vector<ld> ef(static_cast<std::size_t>(ne * nf), 0.0L); // contracted [e0|f0]
    const ld pi = 3.141592653589793238462643383279502884L;
    // This scratch is reused for every primitive quartet without clearing. That works because the
    // m ranges below shrink with the degree, so only entries written for the current quartet are
    // read.
    std::vector<ld> X(static_cast<std::size_t>(ne) * nf * (M + 1));
    auto at = [&](int e, int f, int m) -> ld& { return X[(static_cast<std::size_t>(m) * nf + f) * ne + e]; };
    std::array<ld, 3> A{}, B{}, C{}, D{};
    for (int i = 0; i < 3; ++i) {
        A[i] = a.xyz[i];
        B[i] = b.xyz[i];
        C[i] = c.xyz[i];
        D[i] = d.xyz[i];
    }
    for (std::size_t ia = 0; ia < a.exps.size(); ++ia)
        for (std::size_t ib = 0; ib < b.exps.size(); ++ib)
            for (std::size_t ic = 0; ic < c.exps.size(); ++ic)
                for (std::size_t id = 0; id < d.exps.size(); ++id) {
                    const ld al = a.exps[ia], be = b.exps[ib], ga = c.exps[ic], de = d.exps[id];
                    const ld z = al + be, e = ga + de, rho = z * e / (z + e);
                    std::array<ld, 3> P, Q, W, PA, QC, WP, WQ;
                    ld ab2 = 0, cd2 = 0, pq2 = 0;
                    for (int i = 0; i < 3; ++i) {
                        P[i] = (al * A[i] + be * B[i]) / z;
                        Q[i] = (ga * C[i] + de * D[i]) / e;
                        W[i] = (z * P[i] + e * Q[i]) / (z + e);
                        PA[i] = P[i] - A[i];
                        QC[i] = Q[i] - C[i];
                        WP[i] = W[i] - P[i];
                        WQ[i] = W[i] - Q[i];
                        ab2 += (A[i] - B[i]) * (A[i] - B[i]);
                        cd2 += (C[i] - D[i]) * (C[i] - D[i]);
                        pq2 += (P[i] - Q[i]) * (P[i] - Q[i]);
                    }
                    // K carries the Gaussian product factors of both pairs and all four
                    // contraction coefficients, so the recursion itself needs no further weights.
                    const ld K = 2 * std::pow(pi, 2.5L) / (z * e * std::sqrt(z + e)) *
                                 std::exp(-al * be / z * ab2) * std::exp(-ga * de / e * cd2) * a.coefs[ia] *
                                 b.coefs[ib] * c.coefs[ic] * d.coefs[id];
                    const ld T = rho * pq2;
                    for (int m = 0; m <= M; ++m)
                        at(0, 0, m) = K * boys_ld(m, T);
                    // bra
                    for (int n = 1; n < ne; ++n) {
                        auto t = ie.t[n];
                        // The component to raise is the first non-zero one of x, y, z. (0,2,0) is
                        // built along y from (0,1,0), with (0,0,0) as the second parent; (1,1,0)
                        // is built along x from (0,1,0) and has no second parent.
                        int dir = t[0] > 0 ? 0 : (t[1] > 0 ? 1 : 2);
                        auto p = t;
                        --p[dir];
                        int ip = ie(p[0], p[1], p[2]);
                        int lp = p[0] + p[1] + p[2];
                        int ipp = -1;
                        if (p[dir] > 0) {
                            auto q = p;
                            --q[dir];
                            ipp = ie(q[0], q[1], q[2]);
                        }
                        // Each degree loses one order at the top because m + 1 of the parent is
                        // read. For (pp|ss) M is 2: degree 1 is filled for m = 0 and 1, degree 2
                        // for m = 0 only.
                        for (int m = 0; m <= M - lp - 1; ++m) {
                            ld v = PA[dir] * at(ip, 0, m) + WP[dir] * at(ip, 0, m + 1);
                            if (ipp >= 0)
                                v += p[dir] / (2 * z) * (at(ipp, 0, m) - rho / z * at(ipp, 0, m + 1));
                            at(n, 0, m) = v;
                        }
                    }
                    // ket
                    for (int f = 1; f < nf; ++f) {
                        auto t = jf.t[f];
                        int dir = t[0] > 0 ? 0 : (t[1] > 0 ? 1 : 2);
                        auto q = t;
                        --q[dir];
                        int iq = jf(q[0], q[1], q[2]);
                        int lq = q[0] + q[1] + q[2];
                        int iqq = -1;
                        if (q[dir] > 0) {
                            auto r = q;
                            --r[dir];
                            iqq = jf(r[0], r[1], r[2]);
                        }
                        // Every bra triple is carried along, since the transfer needs all [e0|f0]
                        // and the coupling term reads the bra triple lowered by one in the same
                        // direction.
                        for (int n = 0; n < ne; ++n) {
                            auto te = ie.t[n];
                            int le = te[0] + te[1] + te[2];
                            int ilow = -1;
                            if (te[dir] > 0) {
                                auto r = te;
                                --r[dir];
                                ilow = ie(r[0], r[1], r[2]);
                            }
                            for (int m = 0; m <= M - le - lq - 1; ++m) {
                                ld v = QC[dir] * at(n, iq, m) + WQ[dir] * at(n, iq, m + 1);
                                if (iqq >= 0)
                                    v += q[dir] / (2 * e) * (at(n, iqq, m) - rho / e * at(n, iqq, m + 1));
                                // This term links bra and ket: it takes the bra with one unit less
                                // along dir, at order m + 1, and drops out when the bra has
                                // nothing there. The lowered bra has one more order available, so
                                // the read stays within the filled range.
                                if (ilow >= 0) v += te[dir] / (2 * (z + e)) * at(ilow, iq, m + 1);
                                at(n, f, m) = v;
                            }
                        }
                    }
                    // Only order 0 is an integral; the higher orders were intermediates.
                    // Contraction can come before the transfers because AB and CD do not depend on
                    // the exponents.
                    for (int n = 0; n < ne; ++n)
                        for (int f = 0; f < nf; ++f)
                            ef[static_cast<std::size_t>(f) * ne + n] += at(n, f, 0);
                }
    // transfers by the closed form
    auto ma = qx::eri::monom_order(a.l), mb = qx::eri::monom_order(b.l), mc = qx::eri::monom_order(c.l),
         md = qx::eri::monom_order(d.l);
    std::array<ld, 3> AB{}, CD{};
    for (int i = 0; i < 3; ++i) {
        AB[i] = A[i] - B[i];
        CD[i] = C[i] - D[i];
    }
    // Uses (x - B) = (x - A) + (A - B) and expands the power on the second centre. For moved =
    // (0,0,2) and v = (0,0,-1.4) the coefficients are 1.96, -2.8 and 1 on z powers raised by 0, 1
    // and 2. With equal centres only the full power keeps a non-zero coefficient, as pow(0, 0) is
    // 1.
    auto expand = [](const std::array<int, 3>& base, const std::array<int, 3>& moved,
                     const std::array<ld, 3>& v) {
        std::vector<std::pair<std::array<int, 3>, ld>> terms;
        for (int tx = 0; tx <= moved[0]; ++tx)
            for (int ty = 0; ty <= moved[1]; ++ty)
                for (int tz = 0; tz <= moved[2]; ++tz) {
                    ld c = binom_ld(moved[0], tx) * binom_ld(moved[1], ty) * binom_ld(moved[2], tz) *
                           std::pow(v[0], (ld)(moved[0] - tx)) * std::pow(v[1], (ld)(moved[1] - ty)) *
                           std::pow(v[2], (ld)(moved[2] - tz));
                    terms.push_back({{base[0] + tx, base[1] + ty, base[2] + tz}, c});
                }
        return terms;
    };
    std::vector<ld> out;
    out.reserve(ma.size() * mb.size() * mc.size() * md.size());
    // The ket expansions are the same for every bra, so they are made once, with d running
    // fastest; pushing the results in this order gives the layout with d innermost and a
    // outermost.
    std::vector<std::vector<std::pair<std::array<int, 3>, ld>>> kets;
    for (auto& ec : mc)
        for (auto& ed : md)
            kets.push_back(expand(ec, ed, CD));
    for (auto& ea : ma)
        for (auto& eb : mb) {
            auto bt = expand(ea, eb, AB);
            for (auto& kt : kets) {
                ld s = 0;
                for (auto& [e, ce] : bt)
                    for (auto& [f, cf] : kt)
                        s += ce * cf *
                             ef[static_cast<std::size_t>(jf(f[0], f[1], f[2])) * ne + ie(e[0], e[1], e[2])];
                out.push_back(s);
            }
        }
    return out;
}

// ---------------------------------------------------------------------------------
// Basis sets in the Gaussian-94 text layout of Debian's psi4-data package.
inline std::string basis_dir() {
    return "/usr/share/psi4/basis";
}

// Shells of one element: (l, exponents, coefficients); coefficients as in the file.
inline std::vector<shell> read_gbs_element(const std::string& file, const std::string& element,
                                           int lmax = 99) {
    // A file that cannot be opened and an element that is not found both give an empty list, not
    // an error.
    std::ifstream in(file);
    std::vector<shell> out;
    std::string line;
    bool inside = false;
    const std::string types = "SPDFGHIK";
    // Fortran-style exponents are rewritten first, because stod would stop at the D and read
    // 0.1D+01 as 0.1. The string is taken by value, so the caller's text stays as it was.
    auto num = [](std::string s) {
        for (auto& ch : s)
            if (ch == 'D' || ch == 'd') ch = 'E';
        return std::stod(s);
    };
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w1, w2;
        ls >> w1 >> w2;
        if (!inside) {
            if (w1 == element && w2 == "0") inside = true;
            continue;
        }
        if (w1 == "****") break;
        auto pos = types.find(w1);
        // The length test is needed beside the search: find returns 0 both for an empty word and
        // for a combined SP label, which would otherwise pass as an s shell. The number lines of a
        // skipped entry fail the same test.
        if (w1.size() != 1 || pos == std::string::npos) continue;
        int n = std::stoi(w2);
        shell s;
        s.l = static_cast<int>(pos);
        // The primitives are read even for a shell above lmax, so that the next line fetched is
        // again a shell header.
        for (int k = 0; k < n; ++k) {
            std::getline(in, line);
            std::istringstream ps(line);
            std::string e, c;
            ps >> e >> c;
            s.exps.push_back(num(e));
            s.coefs.push_back(num(c));
        }
        if (s.l <= lmax) out.push_back(s);
    }
    return out;
}

} // namespace eri_test
