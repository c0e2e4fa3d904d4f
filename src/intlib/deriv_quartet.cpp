/*
 * Builds quartets in which the functions of one shell are differentiated with respect to their
 * centre, and reduces them to spherical diagonals. Differentiating a Cartesian Gaussian gives 2 *
 * exponent times the function one degree higher minus the power times the one a degree lower.
 * hasra_bound therefore computes blocks with raised and lowered degrees, jddnumik and jddnumjl
 * combine them for the first and second shell, and ggnum drives these steps and hands the results
 * to tratru. Engine tables and scratch persist per thread between calls.
 */
#include "intlib/deriv_quartet.hpp"

#include "intlib/bound_tables.hpp"
#include "intlib/hasra.hpp"
#include "intlib/indgen.hpp"

#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace qx {

using i64 = std::int64_t;

namespace {

// Position (from 1) of the monomial with exponents e within its degree.
int position(const std::array<int, 3>& e) {
    const int l = e[0] + e[1] + e[2];
    // A miss stores every monomial of that degree at once, so later lookups in the same degree
    // need no enumeration. The cache is per thread and needs no lock.
    static thread_local std::map<std::array<int, 3>, int> cache;
    auto it = cache.find(e);
    if (it != cache.end()) return it->second;
    const auto m = cartesian_monomials(l);
    for (std::size_t k = 0; k < m.size(); ++k)
        cache[m[k]] = int(k) + 1;
    return cache.at(e);
}

// Centre-derivative combination of one function of each pair: f the function's exponents, dir 0 (x) or
// 2 (z); raised and lowered positions with the power factor.
struct shift {
    // Positions count from 1. down stays 0 when the power is 0, so it must not be used as an index
    // unless pow is nonzero.
    int up = 0, down = 0;
    double pow = 0.0;
};
// For f = (2, 0, 1) and dir 0 the raised function is (3, 0, 1), the lowered one (1, 0, 1), and pow
// is 2.
shift shift_of(const std::array<int, 3>& f, int dir) {
    shift s;
    auto up = f;
    ++up[std::size_t(dir)];
    s.up = position(up);
    s.pow = f[std::size_t(dir)];
    if (f[std::size_t(dir)] > 0) {
        auto dn = f;
        --dn[std::size_t(dir)];
        s.down = position(dn);
    }
    return s;
}

} // namespace

i64 hasra_bound_scratch(i64 la1, i64 lb1, bool ik, bool jl) {
    // The ket is a copy of the bra, so the same two degrees are passed for both.
    return derivative_quartet_scratch(la1, lb1, la1, lb1, ik, jl);
}

void hasra_bound(double* const s[8], double thresh, bool ik, bool jl, const deriv_pair& pr, bool samec,
                 const deriv_geometry& geo, i64 lscr, hermite_work& work) {
    const int la = int(pr.li1 - 1), lb = int(pr.lj1 - 1);
    if (lscr < hasra_bound_scratch(pr.li1, pr.lj1, ik, jl))
        quit("insufficient scratch memory in <hasra_bound>");
    // The first shell's primitives sit on a and c, the second's on b and d; the blocks differ only in
    // the degrees. They run through the recursion steps of the pgp engine.
    const dpt_weight w_ik[4] = {dpt_weight::four_ac, dpt_weight::two_a, dpt_weight::two_c, dpt_weight::one};
    const dpt_weight w_jl[4] = {dpt_weight::four_bd, dpt_weight::two_b, dpt_weight::two_d, dpt_weight::one};
    // The first entry shifts the bra function and the second its ket partner, in the order (+,+),
    // (+,-), (-,+), (-,-). The weights follow the raised sides: both raised carry both exponents,
    // one raised carries its own, none raised carries none.
    const int up[4] = {1, 1, -1, -1}, down[4] = {1, -1, 1, -1};
    shifted_block blocks[8];
    int nb = 0;
    // An s shell has no lower degree, so only its fully raised block is requested and the other
    // three arrays stay unwritten. The combination routines never read them in that case, because
    // all powers are zero.
    for (int k = 0; k < 4; ++k)
        if (ik && (k == 0 || la >= 1)) blocks[nb++] = {up[k], 0, down[k], 0, w_ik[k], s[k]};
    for (int k = 0; k < 4; ++k)
        if (jl && (k == 0 || lb >= 1)) blocks[nb++] = {0, up[k], 0, down[k], w_jl[k], s[4 + k]};
    if (nb == 0) return;
    // the engine keeps its tables and scratch per thread between calls
    thread_local dpt_tables tab;
    thread_local hasra_work hw;
    thread_local std::vector<double> scratch;
    thread_local dpt_pairs pairs;
    const index_tables& it = global_index_tables();
    if (it.lqq < la + lb + 2) indgen(la + lb + 2);
    const auto at = [](const double* p) { return std::array<double, 3>{p[0], p[1], p[2]}; };
    shell a{at(geo.a), la, false, {pr.expi, pr.expi + pr.npi}, {pr.coefi, pr.coefi + pr.npi}};
    // With samec the position geo.b is ignored, so a caller that displaces B must pass false.
    shell b{
        samec ? at(geo.a) : at(geo.b), lb, false, {pr.expj, pr.expj + pr.npj}, {pr.coefj, pr.coefj + pr.npj}};
    dpt_pair_list(a, b, thresh, pairs);
    hasra_quartet q;
    q.la1 = la + 1;
    q.lb1 = lb + 1;
    q.lc1 = la + 1;
    q.ld1 = lb + 1;
    for (int x = 0; x < 3; ++x) {
        q.ab[std::size_t(x)] = a.O[std::size_t(x)] - b.O[std::size_t(x)];
        // The bra vector is derived from the shell positions, but the ket vector and cd2 are taken
        // as given. The caller has to keep them in step with geo.c and geo.d.
        q.cd[std::size_t(x)] = geo.cmd[x];
    }
    q.cd2 = geo.cd2;
    q.c = {pr.expi, pr.coefi, pr.npi, at(geo.c)};
    q.d = {pr.expj, pr.coefj, pr.npj, at(geo.d)};
    q.pairs = &pairs;
    const i64 need = std::max<i64>(shifted_need(q, blocks, nb), 1);
    // The buffer only grows, so after the largest quartet on a thread no further allocation takes
    // place.
    if (i64(scratch.size()) < need) scratch.resize(std::size_t(need));
    shifted_quartet(blocks, nb, thresh, q, tab, hw, scratch.data());
    (void)work;
}

void jddnumik(const double* s4, const double* s3, const double* s2, const double* s1, i64 la1, i64 ni, i64 nj,
              double* u, double* v) {
    const int la = int(la1 - 1);
    const i64 nup = ncart(la + 1), ndn = ncart(la - 1);
    const auto mono = cartesian_monomials(la);
    // Block of dims (nj, nc, nj, na): element (d, c, b, a).
    auto at = [&](const double* x, i64 nc, i64 d, i64 c, i64 b, i64 a) {
        // Indices count from 1 and d runs fastest. The degree of a sets no stride because a is the
        // last index; only the c dimension changes with the shift.
        return x[(d - 1) + nj * ((c - 1) + nc * ((b - 1) + nj * (a - 1)))];
    };
    for (int dir = 0; dir < 2; ++dir) {
        const int axis = dir == 0 ? 0 : 2;
        double* out = dir == 0 ? u : v;
        for (i64 a = 1; a <= ni; ++a) {
            const shift sa = shift_of(mono[std::size_t(a - 1)], axis);
            for (i64 b = 1; b <= nj; ++b)
                for (i64 c = 1; c <= ni; ++c) {
                    const shift sc = shift_of(mono[std::size_t(c - 1)], axis);
                    for (i64 d = 1; d <= nj; ++d) {
                        // This is the product (raised a - pow_a * lowered a) times (raised c -
                        // pow_c * lowered c), with the exponent factors already inside the blocks.
                        // For powers 2 on a and 1 on c it becomes s1 - s2 - 2 * s3 + 2 * s4.
                        double val = at(s1, nup, d, sc.up, b, sa.up);
                        // blocks of the lowered functions exist only for la >= 1
                        if (sc.pow != 0.0) val -= sc.pow * at(s2, ndn, d, sc.down, b, sa.up);
                        if (sa.pow != 0.0) val -= sa.pow * at(s3, nup, d, sc.up, b, sa.down);
                        if (sa.pow != 0.0 && sc.pow != 0.0)
                            val += sa.pow * sc.pow * at(s4, ndn, d, sc.down, b, sa.down);
                        out[(d - 1) + nj * ((c - 1) + ni * ((b - 1) + nj * (a - 1)))] = val;
                    }
                }
        }
    }
}

// Same combination as jddnumik, applied to b and d while a and c keep their degrees.
void jddnumjl(const double* s8, const double* s7, const double* s6, const double* s5, i64 lb1, i64 ni, i64 nj,
              double* u, double* v) {
    const int lb = int(lb1 - 1);
    const i64 nup = ncart(lb + 1), ndn = ncart(lb - 1);
    const auto mono = cartesian_monomials(lb);
    // Block of dims (nd, ni, nb, ni): element (d, c, b, a).
    auto at = [&](const double* x, i64 nd, i64 nb, i64 d, i64 c, i64 b, i64 a) {
        // Both shifted indices d and b set strides here, so each call must name the dimensions of
        // the block it reads: s6 is lowered in d, s7 in b and s8 in both.
        return x[(d - 1) + nd * ((c - 1) + ni * ((b - 1) + nb * (a - 1)))];
    };
    for (int dir = 0; dir < 2; ++dir) {
        const int axis = dir == 0 ? 0 : 2;
        double* out = dir == 0 ? u : v;
        for (i64 a = 1; a <= ni; ++a)
            for (i64 b = 1; b <= nj; ++b) {
                const shift sb = shift_of(mono[std::size_t(b - 1)], axis);
                for (i64 c = 1; c <= ni; ++c)
                    for (i64 d = 1; d <= nj; ++d) {
                        const shift sd = shift_of(mono[std::size_t(d - 1)], axis);
                        double val = at(s5, nup, nup, sd.up, c, sb.up, a);
                        if (sd.pow != 0.0) val -= sd.pow * at(s6, ndn, nup, sd.down, c, sb.up, a);
                        if (sb.pow != 0.0) val -= sb.pow * at(s7, nup, ndn, sd.up, c, sb.down, a);
                        if (sb.pow != 0.0 && sd.pow != 0.0)
                            val += sb.pow * sd.pow * at(s8, ndn, ndn, sd.down, c, sb.down, a);
                        out[(d - 1) + nj * ((c - 1) + ni * ((b - 1) + nj * (a - 1)))] = val;
                    }
            }
    }
}

// Each kind reuses u and v, so the i results must be reduced into out before the j combination
// starts.
void ggnum(const deriv_pair& pr, i64 nsi, i64 nsj, const deriv_geometry& geo, bool samec, double thresh,
           bool ik, bool jl, double* const out[4], double* u, double* v, const reduction_table& tab,
           double* const blocks[8], i64 lscr, hermite_work& work) {
    const i64 ni = ncart(pr.li1 - 1), nj = ncart(pr.lj1 - 1), n = ni * ni * nj * nj;
    hasra_bound(blocks, thresh, ik, jl, pr, samec, geo, lscr, work);
    if (ik) {
        std::fill(u, u + n, 0.0);
        std::fill(v, v + n, 0.0);
        jddnumik(blocks[3], blocks[2], blocks[1], blocks[0], pr.li1, ni, nj, u, v);
        // blocks[0] can be handed over here because jddnumik has finished reading it and the j
        // branch combines only blocks[4] to blocks[7].
        tratru(pr.li1, pr.lj1, ni, nj, nsi, nsj, u, blocks[0], out[0], tab);
        tratru(pr.li1, pr.lj1, ni, nj, nsi, nsj, v, blocks[0], out[1], tab);
    }
    if (jl) {
        std::fill(u, u + n, 0.0);
        std::fill(v, v + n, 0.0);
        jddnumjl(blocks[7], blocks[6], blocks[5], blocks[4], pr.lj1, ni, nj, u, v);
        tratru(pr.li1, pr.lj1, ni, nj, nsi, nsj, u, blocks[0], out[2], tab);
        tratru(pr.li1, pr.lj1, ni, nj, nsi, nsj, v, blocks[0], out[3], tab);
    }
}

} // namespace qx
