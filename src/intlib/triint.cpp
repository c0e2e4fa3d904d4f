/*
 * Evaluates three-centre Coulomb integrals between a contracted shell pair and Gaussian charges on
 * a third centre. triint_pairs_of turns two shells into a screened list of primitive pairs, which
 * triint takes with a charge and routes by angular momentum. Both routes end in os_block: the
 * small blocks reach it directly, the rest through asram, which checks its arguments and decides
 * whether the charge-lowering terms are needed. The first shell must have at least the angular
 * momentum of the second, and gaussian_site_triint swaps its shells to meet that. Blocks are
 * Cartesian, with the first shell slowest and the charge component fastest.
 */
#include "intlib/triint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "intlib/boys.hpp"
#include "intlib/oneint_kernels.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

using i64 = std::int64_t;

namespace {

// N(k) = (k-1)k(k+1)/6: the Cartesian components of all degrees below k - 1.
constexpr i64 cum(i64 k) { return (k - 1) * k * (k + 1) / 6; }

// The Cartesian monomials of degrees 0 .. L in MONOM order, numbered from 0, with the positions one unit
// lower and higher in each direction and the first direction of a non-zero power.
struct monomials {
    int L = -1;
    std::vector<std::array<int, 3>> e;
    // An entry of -1 marks a power that is already zero (low) or a raised monomial above degree L
    // (up), so test the power or the degree before using either as an index.
    std::vector<std::array<i64, 3>> low, up;
    std::vector<int> dir;
    explicit monomials(int lmax) : L(lmax) {
        for (int l = 0; l <= L; ++l)
            for (const auto& t : cartesian_triples(l))
                e.push_back(t);
        const auto n = e.size();
        low.assign(n, {-1, -1, -1});
        up.assign(n, {-1, -1, -1});
        dir.assign(n, -1);
        // This pass can only run once e is complete, because index() searches e for each
        // neighbour.
        for (std::size_t k = 0; k < n; ++k) {
            for (int i = 0; i < 3; ++i) {
                auto t = e[k];
                if (t[static_cast<std::size_t>(i)] > 0) {
                    t[static_cast<std::size_t>(i)] -= 1;
                    low[k][static_cast<std::size_t>(i)] = index(t);
                }
                t = e[k];
                t[static_cast<std::size_t>(i)] += 1;
                if (t[0] + t[1] + t[2] <= L) up[k][static_cast<std::size_t>(i)] = index(t);
            }
            // The first non-zero direction wins, so xy is built from y by raising x. The constant
            // monomial keeps -1, which is why the recursions start at 1.
            if (k > 0) dir[k] = e[k][0] > 0 ? 0 : (e[k][1] > 0 ? 1 : 2);
        }
    }
    // Searches only the entries of the triple's own degree, which relies on e being filled degree
    // by degree: degree 2 occupies positions cum(3) = 4 to cum(4) - 1 = 9.
    i64 index(const std::array<int, 3>& t) const {
        const int d = t[0] + t[1] + t[2];
        for (i64 k = cum(d + 1); k < cum(d + 2); ++k)
            if (e[static_cast<std::size_t>(k)] == t) return k;
        return -1;
    }
};

// The whole block by the recursions of the first and the charge index on every primitive combination,
// then the second index on the contracted sums. The sums over primitives and the transfer to the second
// shell run in extended precision: with g functions far apart the transfer loses digits otherwise.
void os_block(double* block, double f, int la, int lb, int lc, bool lowering, const triint_pairs& pr,
              const triint_charge& ch) {
    const int lab = la + lb, M = lab + lc;
    const monomials me(lab), mc(lc);
    // ne and nc count all degrees from 0 up to lab and lc, since the recursions pass through the
    // lower ones. e0 and c0 are where degrees la and lc start, and only entries from there on are
    // contracted.
    const i64 ne = cum(lab + 2), nc = cum(lc + 2), nm = M + 1;
    const i64 e0 = cum(la + 1), c0 = cum(lc + 1), ncl = nc - c0;
    std::vector<double> V(static_cast<std::size_t>(nc * ne * nm));
    std::vector<double> F(static_cast<std::size_t>(std::max<i64>(nm, 10)));
    std::vector<long double> acc(static_cast<std::size_t>((ne - e0) * ncl), 0.0);
    // Layout is charge monomial, then first-index monomial, then auxiliary order m fastest. The
    // array is reused for every primitive combination, and each entry is rewritten before it is
    // read.
    const auto at = [&](i64 c, i64 e, i64 m) -> double& { return V[static_cast<std::size_t>((c * ne + e) * nm + m)]; };
    const auto deg = [](const std::array<int, 3>& t) { return t[0] + t[1] + t[2]; };

    for (i64 k = 0; k < pr.npair(); ++k) {
        const double p = pr.p[static_cast<std::size_t>(k)];
        const double P[3] = {pr.px[static_cast<std::size_t>(k)], pr.py[static_cast<std::size_t>(k)],
                             pr.pz[static_cast<std::size_t>(k)]};
        double PA[3];
        for (int i = 0; i < 3; ++i)
            PA[i] = pr.ppa[static_cast<std::size_t>(3 * k + i)] * pr.rp[static_cast<std::size_t>(k)];
        for (std::size_t q = 0; q < ch.exponents.size(); ++q) {
            const double g = ch.exponents[q], d = ch.coefficients[q];
            const double R[3] = {P[0] - ch.C[0], P[1] - ch.C[1], P[2] - ch.C[2]};
            // w is the inverse of the total exponent and rho the reduced exponent, so T is rho
            // times the squared distance from the product centre P to the charge centre C.
            const double w = 1.0 / (p + g), rho = p * g * w;
            const double T = rho * (R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
            fnboys(T, f * d * pr.K[static_cast<std::size_t>(k)] / g, w, F.data(), M);
            double WP[3], WC[3];
            // With W = (pP + gC)/(p + g), these are W - P and W - C, written through R = P - C.
            for (int i = 0; i < 3; ++i) {
                WP[i] = -g * w * R[i];
                WC[i] = p * w * R[i];
            }
            const double h2p = 0.5 / p, gw = g * w, h2pg = 0.5 * w, h2g = 0.5 / g, pw = p * w;
            for (i64 m = 0; m < nm; ++m)
                at(0, 0, m) = F[static_cast<std::size_t>(m)];
            // Raises the first index with the charge still at degree 0. Ascending order guarantees
            // that the one and two degrees lower entries are ready.
            for (i64 e = 1; e < ne; ++e) {
                const int i = me.dir[static_cast<std::size_t>(e)];
                const i64 a = me.low[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)];
                const i64 a2 = me.low[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)];
                const int ai = me.e[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)];
                // Every raised degree uses up one auxiliary order, because the formula reads m +
                // 1. For la = 1, lb = 0, lc = 1, M is 2: degree 1 here is kept for m = 0 and 1,
                // leaving just m = 0 after the charge is raised too.
                const i64 top = M - deg(me.e[static_cast<std::size_t>(e)]);
                for (i64 m = 0; m <= top; ++m) {
                    double v = PA[i] * at(0, a, m) + WP[i] * at(0, a, m + 1);
                    // The guard also protects the index: a2 is -1 when ai is 0.
                    if (ai > 0) v += ai * h2p * (at(0, a2, m) - gw * at(0, a2, m + 1));
                    at(0, e, m) = v;
                }
            }
            // Raises the charge index for all first-index degrees. There is no term in m alone
            // from the charge centre, since the charge is a single Gaussian centred on C.
            for (i64 c = 1; c < nc; ++c) {
                const int i = mc.dir[static_cast<std::size_t>(c)];
                const i64 cl = mc.low[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
                const i64 cl2 = mc.low[static_cast<std::size_t>(cl)][static_cast<std::size_t>(i)];
                const int ci = mc.e[static_cast<std::size_t>(cl)][static_cast<std::size_t>(i)];
                const int dc = deg(mc.e[static_cast<std::size_t>(c)]);
                for (i64 e = 0; e < ne; ++e) {
                    const auto& t = me.e[static_cast<std::size_t>(e)];
                    const i64 el = me.low[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)];
                    const int ei = t[static_cast<std::size_t>(i)];
                    const i64 top = M - deg(t) - dc;
                    for (i64 m = 0; m <= top; ++m) {
                        double v = WC[i] * at(cl, e, m + 1);
                        if (ei > 0) v += ei * h2pg * at(cl, el, m + 1);
                        // Couples to the charge monomial two powers lower in direction i, so it
                        // first matters at degree 2. Leaving it out changes a component only by
                        // parts that carry a factor r squared, which cancel when the charge index
                        // is transformed to pure spherical functions of degree lc.
                        if (lowering && ci > 0) v += ci * h2g * (at(cl2, e, m) - pw * at(cl2, e, m + 1));
                        at(c, e, m) = v;
                    }
                }
            }
            // Only order m = 0 is a true integral. Contracting here, before the transfer, means
            // the transfer runs once per block instead of once per primitive combination, which is
            // possible because A - B does not depend on the exponents.
            for (i64 e = e0; e < ne; ++e)
                for (i64 c = c0; c < nc; ++c)
                    acc[static_cast<std::size_t>((e - e0) * ncl + c - c0)] += at(c, e, 0);
        }
    }

    // second index: (e, b + 1_i | c) = (e + 1_i, b | c) + (A - B)_i (e, b | c)
    const monomials mb(lb);
    const i64 nb = cum(lb + 2);
    // I(e, b): e over degrees la .. lab, b over degrees 0 .. lb (only |e| + |b| <= lab is needed)
    std::vector<long double> I(static_cast<std::size_t>((ne - e0) * nb * ncl), 0.0);
    const auto J = [&](i64 e, i64 b) { return I.data() + ((e - e0) * nb + b) * ncl; };
    for (i64 e = e0; e < ne; ++e)
        std::copy_n(acc.data() + (e - e0) * ncl, ncl, J(e, 0));
    // Lower degrees of b come first, as each step reads the entry one degree below.
    for (i64 b = 1; b < nb; ++b) {
        const int i = mb.dir[static_cast<std::size_t>(b)];
        const i64 bl = mb.low[static_cast<std::size_t>(b)][static_cast<std::size_t>(i)];
        const int db = deg(mb.e[static_cast<std::size_t>(b)]);
        for (i64 e = e0; e < ne; ++e) {
            // Each step in b costs one degree in e. For la = 2, lb = 1, degrees 2 and 3 of e exist
            // at b = 0, and only degree 2 remains at b = 1. The test also keeps eu from being -1.
            if (deg(me.e[static_cast<std::size_t>(e)]) + db > lab) continue;
            const i64 eu = me.up[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)];
            long double* out = J(e, b);
            const long double* x = J(eu, bl);
            const long double* y = J(e, bl);
            for (i64 c = 0; c < ncl; ++c)
                out[c] = x[c] + pr.ab[i] * y[c];
        }
    }
    // The final block is overwritten, not added to, and takes only e of degree la with b of degree
    // lb.
    const i64 na = ncart(la), nbb = ncart(lb), b0 = cum(lb + 1);
    for (i64 a = 0; a < na; ++a)
        for (i64 b = 0; b < nbb; ++b)
            for (i64 c = 0; c < ncl; ++c)
                block[(a * nbb + b) * ncl + c] = static_cast<double>(J(e0 + a, b0 + b)[c]);
}

// Work space of the transfer to the second shell for lit = la + 1, ljt = lb + 1 (ASRSTAT step 4).
i64 transfer_space(i64 lit, i64 ljt) {
    if (ljt <= 1 || (lit + ljt - 2 <= 5 && lit - 1 >= ljt - 2)) return 0;
    // Room for degrees la and la + 1: for la = 5, lb = 1 this is cum(8) - cum(6) = 84 - 35 = 49,
    // that is 21 + 28 components.
    if (ljt == 2) return cum(lit + 2) - cum(lit);
    // Sums, over b degrees 1 to lb - 1, the b components times the first-index components still
    // needed. o starts with degrees la to la + lb - 1 and loses its top degree, of size u, at each
    // step. For la = lb = 3: 3 * 46 + 6 * 25 = 288.
    i64 s = 0, o = cum(lit + ljt - 1) - cum(lit), u = cum(lit + ljt - 1) - cum(lit + ljt - 2);
    for (i64 i = 2; i <= ljt - 1; ++i) {
        s += i * (i + 1) / 2 * o;
        o -= u;
        u -= (lit + ljt - 2) - (i - 2);
    }
    return s;
}

} // namespace

// Builds parallel arrays with one entry per surviving primitive pair, so every push must stay
// behind the screening test. The list can end up empty for distant shells, and the callers then
// leave a zero block.
triint_pairs triint_pairs_of(const shell& a, const shell& b, double thr) {
    triint_pairs t;
    for (int i = 0; i < 3; ++i)
        t.ab[i] = a.O[static_cast<std::size_t>(i)] - b.O[static_cast<std::size_t>(i)];
    const double r2 = t.ab[0] * t.ab[0] + t.ab[1] * t.ab[1] + t.ab[2] * t.ab[2];
    for (std::size_t i = 0; i < a.alpha.size(); ++i)
        for (std::size_t j = 0; j < b.alpha.size(); ++j) {
            const double al = a.alpha[i], be = b.alpha[j], p = al + be, arg = al * be / p * r2;
            // arg is the exponent of the Gaussian product prefactor, so a larger thr keeps more
            // pairs: thr = 50 drops those with a factor below exp(-50), about 2e-22, whatever
            // their contraction coefficients.
            if (arg > thr) continue;
            t.p.push_back(p);
            t.px.push_back((al * a.O[0] + be * b.O[0]) / p);
            t.py.push_back((al * a.O[1] + be * b.O[1]) / p);
            t.pz.push_back((al * a.O[2] + be * b.O[2]) / p);
            // The 1/p of the Coulomb prefactor is already included here; os_block supplies the 1/g
            // of the charge.
            t.K.push_back(a.contr[i] * b.contr[j] * std::exp(-arg) / p);
            t.rp.push_back(1.0 / p);
            // These are p(P - B) and, below, p(P - A), stored without the division; os_block
            // multiplies the latter by rp to get P - A.
            for (int d = 0; d < 3; ++d)
                t.ppb.push_back(al * t.ab[d]);
            for (int d = 0; d < 3; ++d)
                t.ppa.push_back(-be * t.ab[d]);
        }
    return t;
}

std::string_view triint_route(int la, int lb, int lc, bool spherical) {
    // One decimal digit per shell, each holding l + 1. A pure d, p pair with an s charge gives 3 +
    // 20 + 100 = 123, hence S210M; the same pair in Cartesian form gives 1123 and falls to ASRAM.
    i64 code = (la + 1) + 10 * (lb + 1) + 100 * (lc + 1);
    if (!spherical && (la > 1 || lb > 1 || lc > 1)) code += 1000;
    // Prevents a two-digit entry from carrying into its neighbour: la = 11 with lb = lc = 0 would
    // otherwise give 122, the code of a p, p pair.
    if (la + 1 > 9 || lc + 1 > 9) code += 1000;
    switch (code) {
    case 111: return "S000M";
    case 112: return "S100M";
    case 113:
    case 122: return "S200M";
    case 123: return "S210M";
    case 211: return "S001M";
    case 212: return "S101M";
    case 213:
    case 222: return "S111M";
    case 223: return "S211M";
    case 311: return "S002M";
    case 312: return "S102M";
    case 313: return "S202M";
    case 322: return "S112M";
    case 411:
    case 511: return "S0034M";
    case 412: return "S103M";
    default: return "ASRAM";
    }
}

// Takes l + 1 for each shell and returns the work length asram demands, by the same two formulas,
// so the two must be changed together. For 4, 4, 3 the result is 288 * 6 = 1728.
i64 asrstat(i64 lit, i64 ljt, i64 lkt) {
    if (lit < 1 || ljt < 1 || lkt < 1) {
        fio::output_stream() << lstr(" lit,ljt,lkt:", lit, ljt, lkt);
        quit("l-qun in <asrstat> messy");
    }
    const i64 t1 = lkt > 6 ? (lkt - 4) * (cum(lkt) - 10) * cum(lit + ljt) : 0;
    const i64 s = transfer_space(lit, ljt);
    if (s == 0) return t1;
    return std::max(t1, s * (cum(lkt + 1) - cum(lkt)));
}

void triint(double* block, double f, bool spherical, int la, int lb, const triint_pairs& pairs,
            const triint_charge& charge) {
    const int lc = charge.lc;
    // A pair with la < lb matches no dedicated code, so it arrives in asram and is stopped by the
    // check there.
    if (triint_route(la, lb, lc, spherical) == "ASRAM") {
        asram(block, f, spherical, la, lb, pairs, charge,
              std::max<i64>(asrstat(la + 1, lb + 1, lc + 1), 1));
        return;
    }
    // The dedicated kernels of the small blocks: none of them carries charge-lowering terms.
    std::fill_n(block, ncart(la) * ncart(lb) * ncart(lc), 0.0);
    // Passing false is valid because a charge of degree 2 or more gets here only when spherical is
    // set, and below degree 2 the lowering terms do not occur.
    if (pairs.npair() > 0) os_block(block, f, la, lb, lc, false, pairs, charge);
}

// Adds to out the integrals of one Gaussian site contracted with coef, which must hold ncart(rank)
// values. out is indexed with a slowest in the caller's shell order, and is accumulated, so the
// caller initialises it.
void gaussian_site_triint(const shell& a, const shell& b, const std::array<double, 3>& c, double eta, int rank,
                          const double* coef, double* out, double cutoff) {
    if (rank < 0 || rank > 2) quit("Gaussian site of rank " + std::to_string(rank) + " not available");
    // Written as a negation so that a NaN exponent is rejected as well.
    if (!(eta > 0.0)) quit("Gaussian site needs a positive exponent");
    // TRIINT wants the higher angular momentum first
    const bool swap = a.l < b.l;
    const shell& f = swap ? b : a;
    const shell& g = swap ? a : b;
    triint_charge ch;
    ch.C[0] = c[0];
    ch.C[1] = c[1];
    ch.C[2] = c[2];
    ch.lc = rank;
    // n0 normalises the Gaussian to unit charge. The factors 2 eta and 4 eta squared are the
    // leading ones from differentiating it once or twice with respect to its centre.
    const double n0 = std::pow(eta / std::numbers::pi, 1.5);
    ch.exponents = {eta};
    ch.coefficients = {rank == 0 ? n0 : (rank == 1 ? 2 * eta * n0 : 4 * eta * eta * n0)};
    const i64 nf = ncart(f.l), ng = ncart(g.l), nc = ncart(rank);
    std::vector<double> blk(static_cast<std::size_t>(nf * ng * nc));
    // The prefactor 2 pi^(5/2) is that of the Coulomb integral over Gaussians.
    triint(blk.data(), 2.0 * std::pow(std::numbers::pi, 2.5), f.pure, f.l, g.l, triint_pairs_of(f, g, cutoff), ch);
    for (i64 i = 0; i < nf; ++i)
        for (i64 j = 0; j < ng; ++j) {
            double s = 0.0;
            for (i64 k = 0; k < nc; ++k)
                s += coef[k] * blk[static_cast<std::size_t>((i * ng + j) * nc + k)];
            // i runs over f and j over g, so after a swap j belongs to a. For an s shell a and a p
            // shell b, nf is 3 and the index j * 3 + i is again a first, b second.
            out[swap ? j * nf + i : i * ng + j] += s;
        }
}

void asram(double* block, double f, bool spherical, int la, int lb, const triint_pairs& pairs,
           const triint_charge& charge, i64 work_length, int selector, std::string_view opname) {
    const int lc = charge.lc;
    if (la < lb || lc < 0) {
        fio::output_stream() << lstr(" l quantum numbers in <asram> messy:")
                             << lstr(" l1, l2, l3:", la, lb, lc);
        quit(" l-qun in <asram> messy");
    }
    // Every non-zero selector ends in a quit; the operator name and the selector value only decide
    // which message is given.
    if (selector != 0) {
        if (opname == "R12") {
            if (selector != 1 && selector != 3) quit("Wrong integrals requested in asram");
        } else if (opname != "LCG") {
            fio::output_stream() << "corfacn = \"" << opname << "\"\n";
            quit("Messy correlation factor requested in asram");
        }
        quit("three-centre integrals over a correlation factor are not available in this build");
    }
    const i64 lab = la + lb;
    const i64 t1 = lc > 5 ? cum(lab + 2) * (cum(lc + 1) - 10) * (lc - 3) : 0;
    const i64 need = std::max(t1, transfer_space(la + 1, lb + 1) * ncart(lc));
    // work_length is only compared with the requirement, as os_block allocates its own arrays.
    if (work_length < need) {
        fio::output_stream() << lstr("lit,ljt,lkt:", la + 1, lb + 1, lc + 1)
                             << lstr("mxx,nxx:", work_length, need);
        quit("out of memory in asram");
    }
    if (lab + lc > 44 || lc > 24) quit(" l-qun in <asram> messy");
    std::fill_n(block, ncart(la) * ncart(lb) * ncart(lc), 0.0);
    // Spherical charges up to lc = 5 skip the lowering terms; Cartesian ones, and any with lc of 6
    // or more, include them.
    const bool lowering = !(lc <= 5 && spherical);
    if (pairs.npair() > 0) os_block(block, f, la, lb, lc, lowering, pairs, charge);
}

} // namespace qx
