/*
 * Estimates how strongly the integrals of one shell pair respond to moved centres and changed
 * exponents, from diagonal quartets whose bra and ket hold the same pair. Bra and ket are varied
 * with separate signs, and (++) + (--) - (+-) - (-+) gives a mixed second difference that chkdrv
 * turns into an estimate per function pair. shrnk1 does this with plain quartets from gvonr, while
 * shrnk2 uses quartets of first-derivative functions from ggnum and so reaches second derivatives.
 * Both raise running maxima owned by the caller, so results accumulate over successive pairs.
 */
#include "intlib/deriv_estimates.hpp"

#include "intlib/deriv_quartet.hpp"
#include "utilib/quit.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace qx {

using i64 = std::int64_t;

// The centre part runs first and must put the coordinates back, because the exponent part
// evaluates at that same reference geometry. If lcentre or lexp is false, the matching bound and
// largest estimate stay at the floor m0 and dcmax or demax is left as it came in.
void shrnk1(shrnk1_args& s, double& dcmax, double& dcbnd, double& dccomp, double& demax, double& debnd,
            double& decomp) {
    // This sign accompanies every difference into chkdrv; it is -1 for intyp 1 and 2 and +1 for
    // other values.
    const double sigma = (s.intyp == 1 || s.intyp == 2) ? -1.0 : 1.0;
    engine_work own;
    // The scratch is sized for the quartet (i j | i j), the one shape evaluated here, so a single
    // allocation serves all evaluations of the call. A caller that loops over pairs avoids
    // repeating it by passing its own engine.
    if (!s.engine) {
        i64 myy = 0;
        eri::asrastat(myy, s.li1, s.lj1, s.li1, s.lj1);
        allocate_engine_work(own, myy, "allocation error 2 in shrnk1");
    }
    engine_work& engine = s.engine ? *s.engine : own;
    pair_copy& bra = *s.bra;
    pair_copy& ket = *s.ket;
    const i64 nv = s.nvals;
    std::vector<double> dix(std::size_t(std::max<i64>(nv, 0))), diz(dix.size()), djx(dix.size()),
        djz(dix.size()), dd(dix.size());

    // Every evaluation writes to the same s.out, so its values must be copied or combined before
    // the next call. The arguments point at bra and ket instead of copying them, so editing those
    // two structs is all that is needed to evaluate another geometry or another set of exponents.
    auto eval = [&]() -> const double* {
        gvonr_args g;
        g.x = s.x;
        g.nx = s.nx;
        g.thresh = s.thresh;
        g.la = g.lc = s.li1;
        g.lb = g.ld = s.lj1;
        g.lsame = s.lsame;
        g.nca = s.nci;
        g.ncb = s.ncj;
        g.nsa = s.nsi;
        g.nsb = s.nsj;
        g.w = s.w;
        g.out = s.out;
        g.first = &bra;
        g.second = &ket;
        g.tab = s.tab;
        g.ldkern = s.ldkern;
        g.work = &engine;
        g.intyp = s.intyp;
        g.lcg = s.lcg;
        gvonr(g);
        return s.out;
    };

    dcbnd = dccomp = s.m0;
    if (s.lcentre) {
        const pair_copy saved_bra = bra, saved_ket = ket;
        const double R = s.r, d = s.delta;
        // Moves stay in the xz plane, so y is zero. dist2 is recomputed together with the
        // coordinates to keep the two consistent: with d = 0.1 and R = 2, centre a at (0.1, 0, 0)
        // gives 0.01 + 4 = 4.01.
        auto place = [](pair_copy& c, double ax, double az, double bx, double bz) {
            c.a[0] = ax;
            c.a[1] = 0.0;
            c.a[2] = az;
            c.b[0] = bx;
            c.b[1] = 0.0;
            c.b[2] = bz;
            c.dist2 = (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
        };
        // Mixed central difference of four evaluations: the first two give the equal-displacement sum.
        auto centre_component = [&](std::vector<double>& D, std::vector<double>& keep, bool reuse,
                                    auto set_plus, auto set_minus, const char* label) {
            // Quartets with bra and ket displaced alike depend only on the vector between the two
            // centres. Moving i by +d gives the same vector as moving j by -d, so the sum (++) +
            // (--) found for i also holds for j along the same axis and saves two of four
            // evaluations. The i component must therefore run before the j component that shares
            // its keep array.
            if (!reuse) {
                set_plus(bra);
                set_plus(ket);
                const double* v = eval();
                for (i64 k = 0; k < nv; ++k)
                    D[std::size_t(k)] = v[k];
                set_minus(bra);
                set_minus(ket);
                v = eval();
                for (i64 k = 0; k < nv; ++k)
                    D[std::size_t(k)] += v[k];
                // The sum has to be saved here, before the two mixed terms are subtracted from D.
                keep = D;
            } else {
                D = keep;
            }
            set_plus(bra);
            set_minus(ket);
            const double* v = eval();
            for (i64 k = 0; k < nv; ++k)
                D[std::size_t(k)] -= v[k];
            set_minus(bra);
            set_plus(ket);
            v = eval();
            // A centre travels from -d to +d, so the step handed to chkdrv is 2d; D itself is
            // still the undivided combination.
            for (i64 k = 0; k < nv; ++k)
                D[std::size_t(k)] = chkdrv(D[std::size_t(k)] - v[k], 2.0 * d, sigma, label);
        };
        std::vector<double> sx, sz;
        centre_component(
            dix, sx, false, [&](pair_copy& c) { place(c, d, 0, 0, R); },
            [&](pair_copy& c) { place(c, -d, 0, 0, R); }, "didx    ");
        centre_component(
            diz, sz, false, [&](pair_copy& c) { place(c, 0, d, 0, R); },
            [&](pair_copy& c) { place(c, 0, -d, 0, R); }, "didz    ");
        centre_component(
            djx, sx, true, [&](pair_copy& c) { place(c, 0, 0, d, R); },
            [&](pair_copy& c) { place(c, 0, 0, -d, R); }, "djdx    ");
        centre_component(
            djz, sz, true, [&](pair_copy& c) { place(c, 0, 0, 0, R + d); },
            [&](pair_copy& c) { place(c, 0, 0, 0, R - d); }, "djdz    ");
        for (i64 k = 0; k < nv; ++k) {
            const std::size_t u = std::size_t(k);
            const double m4 = std::max({diz[u], djz[u], djx[u], dix[u]});
            // Shells on one atom move together, so their derivative is bounded by the sum of the i
            // and j estimates along an axis. With dix = 3, djx = 2 and diz = djz = 1 the bound is
            // 5 for one atom and 3 for two, while dccomp is 3 in both cases.
            dcbnd = std::max(dcbnd, s.sameatom ? std::max(dix[u] + djx[u], diz[u] + djz[u]) : m4);
            dccomp = std::max(dccomp, m4);
        }
        dcmax = std::max(dcmax, dcbnd);
        // Coordinates come back; both squared distances stay at R^2.
        for (int k = 0; k < 3; ++k) {
            bra.a[k] = saved_bra.a[k];
            bra.b[k] = saved_bra.b[k];
            ket.a[k] = saved_ket.a[k];
            ket.b[k] = saved_ket.b[k];
        }
        bra.dist2 = ket.dist2 = R * R;
    }

    debnd = decomp = s.m0;
    if (s.lexp) {
        const double h = s.h;
        // Working copies of the exponents and coefficients: the caller's arrays are restored by pointing
        // back at them, never by dividing a scale factor out again.
        const pair_copy orig_bra = bra, orig_ket = ket;
        // The vectors are sized by the full primitive counts, which must be read before
        // primitive() lowers those counts to 1.
        std::vector<double> bea(orig_bra.expa, orig_bra.expa + bra.npa),
            beb(orig_bra.expb, orig_bra.expb + bra.npb);
        std::vector<double> kea(orig_ket.expa, orig_ket.expa + ket.npa),
            keb(orig_ket.expb, orig_ket.expb + ket.npb);
        std::vector<double> bca(orig_bra.coefa, orig_bra.coefa + bra.npa),
            bcb(orig_bra.coefb, orig_bra.coefb + bra.npb);
        std::vector<double> kca(orig_ket.coefa, orig_ket.coefa + ket.npa),
            kcb(orig_ket.coefb, orig_ket.coefb + ket.npb);
        // From here the engine reads the local vectors through bra and ket. Both structs belong to
        // the caller, so they must point back at the original arrays before these vectors go out
        // of scope at the end of the block.
        bra.expa = bea.data();
        bra.expb = beb.data();
        ket.expa = kea.data();
        ket.expb = keb.data();
        bra.coefa = bca.data();
        bra.coefb = bcb.data();
        ket.coefa = kca.data();
        ket.coefb = kcb.data();
        // Both helpers below end with this, since shell_exponent leaves scaled exponents behind
        // and primitive leaves counts of 1 with slot 0 overwritten. Without it the next helper
        // would vary one shell while the other was still altered.
        auto restore = [&]() {
            bea.assign(orig_bra.expa, orig_bra.expa + orig_bra.npa);
            beb.assign(orig_bra.expb, orig_bra.expb + orig_bra.npb);
            kea.assign(orig_ket.expa, orig_ket.expa + orig_ket.npa);
            keb.assign(orig_ket.expb, orig_ket.expb + orig_ket.npb);
            bca.assign(orig_bra.coefa, orig_bra.coefa + orig_bra.npa);
            bcb.assign(orig_bra.coefb, orig_bra.coefb + orig_bra.npb);
            kca.assign(orig_ket.coefa, orig_ket.coefa + orig_ket.npa);
            kcb.assign(orig_ket.coefb, orig_ket.coefb + orig_ket.npb);
            bra.expa = bea.data();
            bra.expb = beb.data();
            ket.expa = kea.data();
            ket.expb = keb.data();
            bra.coefa = bca.data();
            bra.coefb = bcb.data();
            ket.coefa = kca.data();
            ket.coefb = kcb.data();
            bra.npa = orig_bra.npa;
            bra.npb = orig_bra.npb;
            ket.npa = orig_ket.npa;
            ket.npb = orig_ket.npb;
        };
        auto scale = [](std::vector<double>& dst, const double* src, i64 n, double f) {
            for (i64 k = 0; k < n; ++k)
                dst[std::size_t(k)] = f * src[k];
        };

        // Shell exponents scaled together: side 0 = shell i (a), side 1 = shell j (b).
        auto shell_exponent = [&](int side, const char* label) {
            // The step is relative: all exponents of the shell are multiplied by 1 + h or 1 - h
            // and the coefficients keep their values. The divisor is therefore 2h, whatever the
            // size of the exponents.
            double e = s.m0;
            std::vector<double>& be = side == 0 ? bea : beb;
            std::vector<double>& ke = side == 0 ? kea : keb;
            const double* bo = side == 0 ? orig_bra.expa : orig_bra.expb;
            const double* ko = side == 0 ? orig_ket.expa : orig_ket.expb;
            const i64 n = side == 0 ? bra.npa : bra.npb;
            scale(be, bo, n, 1.0 + h);
            scale(ke, bo, n, 1.0 + h);
            const double* v = eval();
            for (i64 k = 0; k < nv; ++k)
                dd[std::size_t(k)] = v[k];
            // Starting from (+,+), the signs go through (+,-), (-,-) and (-,+), so one side
            // changes at a time and a single scale call precedes each evaluation. The results
            // enter with minus, plus and minus.
            scale(ke, ko, n, 1.0 - h);
            v = eval();
            for (i64 k = 0; k < nv; ++k)
                dd[std::size_t(k)] -= v[k];
            scale(be, bo, n, 1.0 - h);
            v = eval();
            for (i64 k = 0; k < nv; ++k)
                dd[std::size_t(k)] += v[k];
            scale(ke, ko, n, 1.0 + h);
            v = eval();
            for (i64 k = 0; k < nv; ++k) {
                dd[std::size_t(k)] = chkdrv(dd[std::size_t(k)] - v[k], 2.0 * h, sigma, label);
                e = std::max(e, dd[std::size_t(k)]);
            }
            restore();
            return e;
        };
        double ei = s.m0, ej = s.m0;
        if (s.selexp && s.selexp[s.ishell]) ei = shell_exponent(0, "didexp  ");
        // When i and j are the same shell its estimate is already in ei, so ej stays at the floor
        // and the bound below counts ei twice.
        if (s.selexp && s.selexp[s.jshell] && !s.sameshell) ej = shell_exponent(1, "djdexp  ");
        decomp = std::max(ei, ej);
        // Scaling a shell that occurs on both centres changes both functions of the pair, hence
        // the factor 2. With ei = 0.5 and one shared shell, debnd is 1.0 while decomp stays 0.5.
        debnd = s.sameshell ? 2.0 * ei : std::max(ei, ej);

        // One primitive of a shell at a time.
        auto primitive = [&](int side, bool values, i64 off) {
            // The shell on the chosen side is cut down to one primitive, held in slot 0 with a
            // count of 1, while its partner keeps the full contraction. With values set, the plain
            // quartets are compared directly; otherwise they are differenced with respect to that
            // primitive's exponent.
            double best = s.m0;
            const i64 n = side == 0 ? orig_bra.npa : orig_bra.npb;
            const double* bo = side == 0 ? orig_bra.expa : orig_bra.expb;
            const double* co = side == 0 ? orig_bra.coefa : orig_bra.coefb;
            std::vector<double>& be = side == 0 ? bea : beb;
            std::vector<double>& ke = side == 0 ? kea : keb;
            std::vector<double>& bc = side == 0 ? bca : bcb;
            std::vector<double>& kc = side == 0 ? kca : kcb;
            (side == 0 ? bra.npa : bra.npb) = 1;
            (side == 0 ? ket.npa : ket.npb) = 1;
            for (i64 k = 0; k < n; ++k) {
                const double ak = bo[k];
                if (values) {
                    be[0] = ke[0] = ak;
                    // primfac counts from 1 over all primitives, hence the + 1: with off = 4 the
                    // first primitive of the shell reads primfac[5]. The quotient is the
                    // coefficient without that factor.
                    bc[0] = kc[0] = co[k] / s.primfac[off + k + 1];
                    const double* v = eval();
                    for (i64 l = 0; l < nv; ++l)
                        best = std::max(best, v[l]);
                    continue;
                }
                bc[0] = kc[0] = co[k];
                // Column k takes nv values and doubles as the accumulator of the four evaluations;
                // with nv = 6, primitive 2 starts at pd + 12. pd must be set whenever primitive
                // exponents are selected.
                double* col = s.pd + k * nv;
                be[0] = ke[0] = (1.0 + h) * ak;
                const double* v = eval();
                for (i64 l = 0; l < nv; ++l)
                    col[l] = v[l];
                ke[0] = (1.0 - h) * ak;
                v = eval();
                for (i64 l = 0; l < nv; ++l)
                    col[l] -= v[l];
                be[0] = (1.0 - h) * ak;
                v = eval();
                for (i64 l = 0; l < nv; ++l)
                    col[l] += v[l];
                ke[0] = (1.0 + h) * ak;
                v = eval();
                for (i64 l = 0; l < nv; ++l) {
                    // Here the step is absolute, unlike in shell_exponent. For ak = 2 and h = 0.01
                    // the exponents are 2.02 and 1.98, so the divisor is 0.04.
                    col[l] = chkdrv(col[l] - v[l], 2.0 * h * ak, sigma, "didprm  ");
                    best = std::max(best, col[l]);
                }
            }
            restore();
            return best;
        };
        double pi = s.m0, pj = s.m0, qi = s.m0, qj = s.m0;
        if (s.selprim && s.selprim[s.ishell]) pi = primitive(0, false, s.offi);
        if (s.selprim && s.selprim[s.jshell]) pj = primitive(1, false, s.offj);
        if (s.selval && s.selval[s.ishell]) qi = primitive(0, true, s.offi);
        if (s.selval && s.selval[s.jshell]) qj = primitive(1, true, s.offj);
        decomp = std::max({decomp, pi, pj, qi, qj});
        // The contributions of i and j are added to bound their combined effect, whereas decomp
        // keeps the largest single one. An unselected part adds only the floor m0.
        debnd = std::max({debnd, pi + pj, qi + qj});
        demax = std::max(demax, debnd);
        // The caller gets its own arrays back.
        bra.expa = orig_bra.expa;
        bra.expb = orig_bra.expb;
        ket.expa = orig_ket.expa;
        ket.expb = orig_ket.expb;
        bra.coefa = orig_bra.coefa;
        bra.coefb = orig_bra.coefb;
        ket.coefa = orig_ket.coefa;
        ket.coefb = orig_ket.coefb;
    }
}

} // namespace qx

namespace qx {

// First derivatives come straight from one evaluation at the reference geometry, second
// derivatives from four evaluations for each displaced group. The first-derivative results must be
// reduced before the groups start, because the groups reuse those arrays for outputs they discard.
void shrnk2(const shrnk2_args& s, double& d1max, double& d1bnd, double& d1comp, double& d2max, double& d2bnd,
            double& d2two, double& d2one) {
    i64 l1 = 0, l2 = 0;
    hasrabndstat(l1, s.li1, s.lj1, s.li1, s.lj1);
    d2jkstat(l2, std::max(s.li1, s.lj1));
    // l2 is the length of each of the eight blocks. l1, raised to at least l2, is the length that
    // evaluate passes on and hasra_bound checks against its own requirement.
    l1 = std::max(l1, l2);
    const i64 np = std::max<i64>(s.npair, 0);
    const i64 ni = s.nci, nj = s.ncj;
    // One allocation per call, left uninitialised: every block is cleared by the engine over what it fills.
    std::unique_ptr<double[]> scratch, blk[8];
    std::vector<std::vector<double>> comp;
    std::vector<double> u, v;
    try {
        scratch = std::make_unique_for_overwrite<double[]>(std::size_t(std::max<i64>(l1, 1)));
        for (auto& b : blk)
            b = std::make_unique_for_overwrite<double[]>(std::size_t(std::max<i64>(l2, 1)));
        comp.assign(18, std::vector<double>(std::size_t(np)));
        u.resize(std::size_t(ni * ni * nj * nj));
        v.resize(u.size());
    } catch (const std::bad_alloc&) {
        quit("allocation error 2 in shrnk2");
    }
    hermite_work work;
    double* const blocks[8] = {blk[0].get(), blk[1].get(), blk[2].get(), blk[3].get(),
                               blk[4].get(), blk[5].get(), blk[6].get(), blk[7].get()};
    // Component arrays: the fourteen second-derivative labels in table order, then the four first.
    enum {
        ixix,
        ixjx,
        ixiz,
        ixjz,
        ixiy,
        iyjx,
        iziz,
        izjx,
        izjz,
        jxjx,
        jxjz,
        ixjy,
        jxjy,
        jzjz,
        didx,
        didz,
        djdx,
        djdz
    };
    static const char* const labels[18] = {"d2ixix  ", "d2ixjx  ", "d2ixiz  ", "d2ixjz  ", "d2ixiy  ",
                                           "d2iyjx  ", "d2iziz  ", "d2izjx  ", "d2izjz  ", "d2jxjx  ",
                                           "d2jxjz  ", "d2ixjy  ", "d2jxjy  ", "d2jzjz  ", "didx    ",
                                           "didz    ", "djdx    ", "djdz    "};
    d1bnd = d1comp = d2bnd = d2two = d2one = s.b0;
    const double h2 = 2.0 * s.h;
    deriv_pair pr{s.li1, s.lj1, s.expi, s.coefi, s.expj, s.coefj, s.npi, s.npj};
    const double d = s.d;

    // Evaluation at one geometry; the four outputs go to the given component arrays.
    auto evaluate = [&](const deriv_geometry& g, bool samec, bool ik, bool jl, const int targets[4]) {
        double* out[4];
        for (int k = 0; k < 4; ++k)
            out[k] = comp[std::size_t(targets[k])].data();
        ggnum(pr, s.nsi, s.nsj, g, samec, s.cutpr, ik, jl, out, u.data(), v.data(), *s.tab, blocks, l1, work);
    };

    // Bra and ket start out identical, with i at the origin and j at distance d along z. C - D is
    // therefore (0, 0, -d).
    deriv_geometry ref;
    ref.b[2] = ref.d[2] = d;
    ref.cmd[2] = -d;
    ref.cd2 = d * d;
    const int first[4] = {didx, didz, djdx, djdz};
    evaluate(ref, s.samec, true, true, first);
    for (i64 k = 0; k < np; ++k) {
        double m = 0.0;
        for (int c : first) {
            double& e = comp[std::size_t(c)][std::size_t(k)];
            // ggnum has already put derivative functions on both sides, so no difference is taken
            // here and the divisor and the sign are both 1.
            e = chkdrv(e, 1.0, 1.0, labels[c]);
        }
        for (int c : first)
            m = std::max(m, comp[std::size_t(c)][std::size_t(k)]);
        d1comp = std::max(d1comp, m);
        if (!s.samec) {
            d1bnd = std::max(d1bnd, m);
        } else {
            const auto at = [&](int c) { return comp[std::size_t(c)][std::size_t(k)]; };
            // On a shared centre the i and j derivatives along one axis act together, so they are
            // added before the maximum is taken.
            d1bnd = std::max({d1bnd, at(didx) + at(djdx), at(didz) + at(djdz)});
        }
    }
    d1max = std::max(d1max, d1bnd);

    // Displaced groups: coordinate axis, centre (0 = i, 1 = j), kinds evaluated, order of (s, t), kept
    // components per output (i x, i z, j x, j z; -1 = discarded into a first-derivative array).
    struct group {
        int axis, centre;
        bool ik, jl;
        int order[4][2];
        int keep[4];
    };
    // One derivative comes from ggnum and the other from the displacement, so a mixed pair could
    // be had in two ways but is kept once. Moving i along x and reading i z gives ixiz, for
    // example, so the group that moves i along z drops its i x output. Together the six groups
    // fill all fourteen second-derivative labels. The fourth keeps no i output and switches that
    // kind off.
    const group groups[6] = {
        {0, 0, true, true, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {ixix, ixiz, ixjx, ixjz}},
        {1, 0, true, true, {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}}, {ixiy, -1, iyjx, -1}},
        {2, 0, true, true, {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}}, {-1, iziz, izjx, izjz}},
        {0, 1, false, true, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {-1, -1, jxjx, jxjz}},
        {1, 1, true, true, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {ixjy, -1, jxjy, -1}},
        {2, 1, true, true, {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}}, {-1, -1, -1, jzjz}},
    };
    for (const group& gr : groups) {
        std::vector<std::vector<double>> acc(4, std::vector<double>(std::size_t(np)));
        for (int e = 0; e < 4; ++e) {
            // sb moves the bra copy of the centre and tk the ket copy. Each order lists the two
            // equal-sign cases first and the two opposite ones last, which is what lets the
            // accumulation below add for e < 2 and subtract afterwards.
            const int sb = gr.order[e][0], tk = gr.order[e][1];
            deriv_geometry g = ref;
            double* bra = gr.centre == 0 ? g.a : g.b;
            double* ket = gr.centre == 0 ? g.c : g.d;
            bra[gr.axis] += sb * s.h;
            ket[gr.axis] += tk * s.h;
            // hasra_bound takes C - D and its square from the geometry and does not derive them,
            // so they must follow each displacement. With d = 2, h = 0.1 and D moved down along z,
            // D is at 1.9 and cd2 becomes 3.61.
            for (int k = 0; k < 3; ++k)
                g.cmd[k] = g.c[k] - g.d[k];
            g.cd2 = g.cmd[0] * g.cmd[0] + g.cmd[1] * g.cmd[1] + g.cmd[2] * g.cmd[2];
            // Outputs that the group does not keep land in the first-derivative arrays.
            const int targets[4] = {gr.keep[0] >= 0 ? gr.keep[0] : didx, gr.keep[1] >= 0 ? gr.keep[1] : didz,
                                    gr.keep[2] >= 0 ? gr.keep[2] : djdx, gr.keep[3] >= 0 ? gr.keep[3] : djdz};
            // samec must be false even for a one-centre pair: with true, hasra_bound would place b
            // on a and lose the displacement of the bra.
            evaluate(g, false, gr.ik, gr.jl, targets);
            for (int c = 0; c < 4; ++c) {
                if (gr.keep[c] < 0) continue;
                const std::vector<double>& val = comp[std::size_t(gr.keep[c])];
                for (i64 k = 0; k < np; ++k) {
                    double& a = acc[std::size_t(c)][std::size_t(k)];
                    const double r = val[std::size_t(k)];
                    if (e == 0)
                        a = r;
                    else if (e == 1)
                        a += r;
                    else if (e == 2)
                        a -= r;
                    else
                        a -= r;
                }
            }
        }
        // Estimates function pair by function pair, components in table order.
        for (i64 k = 0; k < np; ++k)
            for (int lab = 0; lab < 14; ++lab)
                for (int c = 0; c < 4; ++c)
                    if (gr.keep[c] == lab)
                        comp[std::size_t(lab)][std::size_t(k)] =
                            chkdrv(acc[std::size_t(c)][std::size_t(k)], h2, 1.0, labels[lab]);
    }

    // Labels whose two derivatives act on the same centre are separated from those that act on i
    // and j. The two lists hold 8 and 6 labels, all fourteen together.
    static const int one_centre[8] = {ixix, ixiz, ixiy, iziz, jxjx, jxjz, jxjy, jzjz};
    static const int two_centre[6] = {ixjx, ixjz, iyjx, izjx, izjz, ixjy};
    for (i64 k = 0; k < np; ++k) {
        const auto at = [&](int c) { return comp[std::size_t(c)][std::size_t(k)]; };
        if (!s.samec) {
            for (int c = 0; c < 14; ++c)
                d2bnd = std::max(d2bnd, at(c));
        } else {
            // With one shared centre, moving it applies i + j in each derivative, and the product
            // expands into one-centre and two-centre terms. Equal axes give ii + jj + 2 ij;
            // different axes give four distinct terms, as in xy = ixiy + jxjy + iyjx + ixjy.
            const double xx = at(ixix) + at(jxjx) + 2.0 * at(ixjx);
            const double zz = at(iziz) + at(jzjz) + 2.0 * at(izjz);
            const double xy = at(ixiy) + at(jxjy) + at(iyjx) + at(ixjy);
            const double xz = at(ixiz) + at(jxjz) + at(ixjz) + at(izjx);
            d2bnd = std::max({d2bnd, xx, zz, xy, xz});
        }
        for (int c : one_centre)
            d2one = std::max(d2one, at(c));
        for (int c : two_centre)
            d2two = std::max(d2two, at(c));
    }
    d2max = std::max(d2max, d2bnd);
}

} // namespace qx
