/*
 * Evaluates contracted Gaussian shells on a batch of grid points and keeps only the functions that
 * matter there. make_grid_shells flattens the basis into arrays; fg0dstmax or fg1dstmax then
 * supplies each shell's squared decay radius. The funct routines compare those radii with the
 * squared distance from atom to nearest point: shells within reach are evaluated and measured, the
 * others have to pass an analytic estimate first. The survivors are sorted by size and copied to
 * the output, largest first. Shell, atom, primitive and function numbers count from 1, and zu
 * converts them for indexing.
 */
#include "dftlib/xc_batch.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/sorting.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace qx {

namespace {

using i64 = std::int64_t;

std::size_t zu(i64 i) {
    return static_cast<std::size_t>(i);
}

} // namespace

// Each shell must have at least one primitive, because its smallest exponent is read through
// min_element. Primitives of all shells are laid end to end in expo and coef.
grid_shells make_grid_shells(const basis_view& view, const std::vector<double>& xyzat) {
    grid_shells b;
    b.nshell = view.nshell();
    b.nbf = view.ncart;
    b.natoms = i64(xyzat.size() / 3);
    b.xyzat = xyzat;
    for (i64 k = 1; k <= b.nshell; ++k) {
        const shell& sh = view[k];
        const i64 l = sh.l;
        b.shlexpmin.push_back(*std::min_element(sh.alpha.begin(), sh.alpha.end()));
        // Placeholder until one of the dstmax routines fills it. At radius 0 funct puts the shell
        // through the estimate instead of treating it as near.
        b.shldst.push_back(0.0);
        b.shlatom.push_back(view.shell2atom[zu(k - 1)]);
        b.shllp1.push_back(l + 1);
        // Number of the shell's first primitive, taken before npt grows further down.
        b.shlprim.push_back(b.npt + 1);
        b.shlfun.push_back(view.shell2cart[zu(k - 1)]);
        // First and last monomial of the shell in a list ordered by rising l: an s shell gets 1 to
        // 1, a p shell 2 to 4, and a d shell 2*3*4/6 + 1 = 5 to 3*4*5/6 = 10.
        b.shlmon1.push_back(l * (l + 1) * (l + 2) / 6 + 1);
        b.shlmon2.push_back((l + 1) * (l + 2) * (l + 3) / 6);
        b.shlnprim.push_back(i64(sh.nprim()));
        b.shlnfun.push_back(ncart(l));
        b.expo.insert(b.expo.end(), sh.alpha.begin(), sh.alpha.end());
        b.coef.insert(b.coef.end(), sh.contr.begin(), sh.contr.end());
        b.npt += i64(sh.nprim());
        b.maxl = std::max(b.maxl, l + 1);
    }
    // Number of monomials up to the highest shell: maxl is l + 1, so with f shells it is 4 and the
    // count is 4*5*6/6 = 20 = 1 + 3 + 6 + 10. The floor of 1 covers an empty shell list.
    const i64 cap = std::max<i64>(1, b.maxl * (b.maxl + 1) * (b.maxl + 2) / 6);
    b.kx.assign(zu(cap), 0);
    b.ky.assign(zu(cap), 0);
    b.kz.assign(zu(cap), 0);
    i64 nft = 0;
    monom(b.maxl, nft, b.kx.data(), b.ky.data(), b.kz.data(), nullptr, cap, b.maxl, 0);
    return b;
}

// ---------------------------------------------------------------- decay radii

namespace {

// Radial function of shell k at squared radius s, and its radial derivative.
void radial(const grid_shells& b, i64 k, double s, double& r0, double& r1) {
    const i64 l = b.shllp1[zu(k - 1)] - 1;
    const double r = std::sqrt(s);
    const double rl = std::pow(r, static_cast<int>(l));
    r0 = 0.0;
    r1 = 0.0;
    const i64 p0 = b.shlprim[zu(k - 1)];
    for (i64 p = p0; p < p0 + b.shlnprim[zu(k - 1)]; ++p) {
        const double a = b.expo[zu(p - 1)], c = b.coef[zu(p - 1)];
        const double e = c * rl * std::exp(-a * s);
        r0 += e;
        r1 += (double(l) / r - 2.0 * a * r) * e;
    }
}

// The outward search shared by both criteria; with_derivative selects max(|R|, |R'|) over R.
double decay_radius(const grid_shells& b, i64 k, double s0, bool with_derivative, const char* routine) {
    auto f = [&](double s) {
        double r0 = 0.0, r1 = 0.0;
        radial(b, k, s, r0, r1);
        return with_derivative ? std::max(std::abs(r0), std::abs(r1)) : r0;
    };
    const double u = 0.1 * f(s0);
    // A radial function that vanishes at the start, or a non-finite one, would never meet the criterion;
    // a search that has grown the radius past any real basis extent is stopped the same way.
    constexpr int max_steps = 100000;
    auto refuse = [&]() {
        quit("decay radius of shell " + std::to_string(k) + " not found <" + routine + ">");
    };
    // Written as a negated comparison so that zero is caught; NaN and infinity fall to the
    // isfinite test.
    if (!(u != 0.0) || !std::isfinite(u)) refuse();
    double s = 1.25 * s0;
    for (int step = 0; step < max_steps; ++step) {
        const double v = f(s);
        if (!std::isfinite(v) || !std::isfinite(s)) refuse();
        // For an s primitive with a = 1 and c = 1 under the derivative criterion, s0 = 0.5 gives
        // max(0.607, 0.858), so the target is 0.0858. The search begins at 0.625 and its next
        // trial is about 1.18.
        if (u >= v) return s;
        // Strides lengthen with the relative distance from the target: v = 2u multiplies s by 1.1.
        // Close to the target the second term keeps a small growth, at most 0.1 percent, so the
        // search does not stall.
        s *= 1.0 + 0.1 * std::max((v - u) / u, std::min(0.1 * u, 0.01));
    }
    refuse();
    return s;
}

} // namespace

namespace {

// Every shell's radius from the start constant start(l) (times 1/a_min); a start at 0 stores 0.
template <class Start> void decay_radii(std::vector<double>& shldst, const grid_shells& b, Start start,
                                        bool with_derivative, const char* routine) {
    // An empty basis leaves shldst as it was.
    if (b.nshell < 1) return;
    shldst.resize(zu(b.nshell));
    for (i64 k = 1; k <= b.nshell; ++k) {
        // The most diffuse primitive sets the start, because the smallest exponent reaches
        // furthest out.
        const double s0 = start(b.shllp1[zu(k - 1)] - 1) / b.shlexpmin[zu(k - 1)];
        shldst[zu(k - 1)] = s0 > 0.0 ? decay_radius(b, k, s0, with_derivative, routine) : 0.0;
    }
}

} // namespace

// Uses the value alone. For l = 2 and a smallest exponent of 0.5 the search starts from s0 =
// 1.0/0.5 = 2. An s shell peaks at the nucleus, so its start is 0 and its radius is stored as 0.
void fg0dstmax(std::vector<double>& shldst, const grid_shells& b) {
    // the radial maximum of r^l exp(-a r^2): a r^2 = l/2
    static constexpr std::array<double, 4> half{0.0, 0.5, 1.0, 1.5};
    decay_radii(shldst, b, [](i64 l) { return l < 4 ? half[zu(l)] : 0.5 * double(l); }, false, "fg0dstmax");
}

// Uses the larger of value and slope. The table holds the formula for l = 0 to 3, for example (5 +
// sqrt(17))/4 = 2.2808 at l = 2. As the start is above zero for s shells too, they get a real
// radius here.
void fg1dstmax(std::vector<double>& shldst, const grid_shells& b) {
    // the outer inflection point of r^l exp(-a r^2): a r^2 = (2l + 1 + sqrt(8l + 1)) / 4, never 0
    static constexpr std::array<double, 4> infl{0.5, 1.5, 2.280776406404415, 3.0};
    decay_radii(shldst, b, [](i64 l) {
        return l < 4 ? infl[zu(l)] : (2.0 * double(l) + 1.0 + std::sqrt(8.0 * double(l) + 1.0)) / 4.0;
    }, true, "fg1dstmax");
}

// ---------------------------------------------------------------- estimates

double estimate_norm(i64 lp1) {
    static constexpr std::array<double, 7> tab{0.7127054703549902, 0.8229613903247447, 0.736079044649547,
                                               0.556423456408203,  0.370948970938802,  0.2236906459949918,
                                               0.1240812452271702};
    if (lp1 >= 1 && lp1 <= 7) return tab[zu(lp1 - 1)];
    // sqrt(2^(3L) / (sqrt(2) pi^(3/2) (2L)!/L!)): the double factorial (2l+1)!! = (2L)! / (2^L L!).
    double p = 1.0;
    // The product from L + 1 to 2L is (2L)!/L!, formed without computing either factorial.
    for (i64 k = lp1 + 1; k <= 2 * lp1; ++k) p *= double(k);
    return std::sqrt(std::pow(2.0, double(3 * lp1)) / (7.87480497286121 * p));
}

// Size of one normalised primitive at squared distance s, raised to its slope when that is larger.
// For l = 0, a = 1 and s = 4 the value is 0.7127 exp(-4) = 0.0131 and the slope factor 4, giving
// 0.0522.
double qestimate(i64 lp1, double a, double s) {
    const double r = std::sqrt(s);
    const double q = estimate_norm(lp1) * std::pow(a, (2.0 * double(lp1) + 1.0) / 4.0) *
                     std::pow(s, (double(lp1) - 1.0) / 2.0) * std::exp(-a * s);
    // At the nucleus the slope factor would divide by zero, so the bare value is returned: the
    // norm term for an s shell, 0 for higher l.
    if (r == 0.0) return q;
    return q * std::max(1.0, std::abs((double(lp1) - 1.0) / r - 2.0 * a * r));
}

// As qestimate, but it also covers the second derivative; d2 is |R''/R| of r^l exp(-a r^2).
double q2estimate(i64 lp1, double a, double s) {
    const double r = std::sqrt(s);
    const double n = double(lp1);
    const double q = estimate_norm(lp1) * std::pow(a, (2.0 * n + 1.0) / 4.0) * std::pow(s, (n - 1.0) / 2.0) *
                     std::exp(-a * s);
    if (r == 0.0) return q;
    const double d1 = std::abs((n - 1.0) / r - 2.0 * a * r);
    const double d2 = std::abs((n - 1.0) * (n - 2.0) / s + 4.0 * a * a * s - 2.0 * a * (2.0 * n - 1.0));
    return q * std::max({1.0, d1, d2});
}

// ---------------------------------------------------------------- shell evaluators

namespace {

// Exponents of the components of shells l = 0..3 in the program's Cartesian order.
using comp = cartesian_exponents;
// The position in each table is the component number and thus the order of a shell's functions in
// the output. Reordering an entry would exchange basis functions.
constexpr comp cart0[] = {{0, 0, 0}};
constexpr comp cart1[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr comp cart2[] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
constexpr comp cart3[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                          {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};

// order selects values (0), gradients (1) or second derivatives (2); l is known at compile time. n
// counts points, m primitives, s holds squared distances and d the displacements from the atom.
template <int order, int l> void fixed_shell(i64 n, i64 m, const double* s, const double* c, const double* a,
                                             const double* d, double* out) {
    if (n < 1) return;
    if constexpr (order == 0 && l == 0) {
        // the value of an s shell is its radial sum alone: the displacements are not read, so a caller
        // may hand none
        for (i64 i = 0; i < n; ++i) {
            double r = 0.0;
            for (i64 k = 0; k < m; ++k) r += c[k] * std::exp(-a[k] * s[i]);
            out[i] = r;
        }
        return;
    }
    const comp* t = l == 0 ? cart0 : (l == 1 ? cart1 : (l == 2 ? cart2 : cart3));
    // grid shells are screened as a whole, so no primitive is left out
    shell_on_points<order, false>(n, m, l, ncart(l), s, c, a, d, 0.0, out, [t](i64 q) { return t[q]; });
}

// Handles any l through the exponent lists kx, ky and kz, where first and last are the shell's
// monomial numbers counted from 1 and both included. For a d shell that is 5 to 10, hence six
// components.
template <int order> void general_shell(i64 lp1, i64 n, i64 m, i64 first, i64 last, const double* s, const double* c,
                                        const double* a, const double* d, double* out, const i64* kx, const i64* ky,
                                        const i64* kz) {
    if (n < 1) return;
    // Differentiating x^l exp(-a r^2) twice raises the power to l + 2, so two powers are kept in
    // reserve. The limit applies to every order, including plain values.
    if (lp1 - 1 > max_shell_power - 2) quit("angular momentum too high for the grid evaluators");
    shell_on_points<order, false>(n, m, lp1 - 1, last - first + 1, s, c, a, d, 0.0, out, [=](i64 q) {
        return comp{int(kx[zu(first - 1 + q)]), int(ky[zu(first - 1 + q)]), int(kz[zu(first - 1 + q)])};
    });
}

} // namespace

// In the names of this family the first digit is the derivative order and the second is l. This is
// the one member for which d may be left out.
void fg0l0(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<0, 0>(n, m, s, c, a, d, out);
}
void fg0l1(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<0, 1>(n, m, s, c, a, d, out);
}
void fg0l2(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<0, 2>(n, m, s, c, a, d, out);
}
void fg0l3(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<0, 3>(n, m, s, c, a, d, out);
}
// Unlike fg0l0 this one hands d on to the evaluator, because the gradient of an s shell points
// along the displacement.
void fg1l0(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<1, 0>(n, m, s, c, a, d, out);
}
void fg1l1(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<1, 1>(n, m, s, c, a, d, out);
}
void fg1l2(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<1, 2>(n, m, s, c, a, d, out);
}
void fg1l3(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<1, 3>(n, m, s, c, a, d, out);
}
void fg2l0(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<2, 0>(n, m, s, c, a, d, out);
}
void fg2l1(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<2, 1>(n, m, s, c, a, d, out);
}
void fg2l2(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<2, 2>(n, m, s, c, a, d, out);
}
void fg2l3(i64 n, i64 m, const double* s, const double* c, const double* a, const double* d, double* out) {
    fixed_shell<2, 3>(n, m, s, c, a, d, out);
}
// The ln members take l at run time as lp1 = l + 1 together with the monomial lists; outside the
// checks of general_shell they do the same work as the fixed ones.
void fg0ln(i64 lp1, i64 n, i64 m, i64 first, i64 last, const double* s, const double* c, const double* a,
           const double* d, double* out, const i64* kx, const i64* ky, const i64* kz) {
    general_shell<0>(lp1, n, m, first, last, s, c, a, d, out, kx, ky, kz);
}
void fg1ln(i64 lp1, i64 n, i64 m, i64 first, i64 last, const double* s, const double* c, const double* a,
           const double* d, double* out, const i64* kx, const i64* ky, const i64* kz) {
    general_shell<1>(lp1, n, m, first, last, s, c, a, d, out, kx, ky, kz);
}
void fg2ln(i64 lp1, i64 n, i64 m, i64 first, i64 last, const double* s, const double* c, const double* a,
           const double* d, double* out, const i64* kx, const i64* ky, const i64* kz) {
    general_shell<2>(lp1, n, m, first, last, s, c, a, d, out, kx, ky, kz);
}

// ---------------------------------------------------------------- functions on a batch

namespace {

// Finds the shell's primitives and picks the evaluator: fixed tables for s to f, the monomial
// lists above that. shlprim counts from 1, so one is taken off to get an offset.
template <int order> void eval_shell(const grid_shells& b, i64 k, i64 npts, const double* s, const double* d,
                                     double* out) {
    const i64 lp1 = b.shllp1[zu(k - 1)], m = b.shlnprim[zu(k - 1)], p = b.shlprim[zu(k - 1)] - 1;
    const double* c = b.coef.data() + p;
    const double* a = b.expo.data() + p;
    switch (lp1) {
    case 1: fixed_shell<order, 0>(npts, m, s, c, a, d, out); break;
    case 2: fixed_shell<order, 1>(npts, m, s, c, a, d, out); break;
    case 3: fixed_shell<order, 2>(npts, m, s, c, a, d, out); break;
    case 4: fixed_shell<order, 3>(npts, m, s, c, a, d, out); break;
    default:
        general_shell<order>(lp1, npts, m, b.shlmon1[zu(k - 1)], b.shlmon2[zu(k - 1)], s, c, a, d, out,
                             b.kx.data(), b.ky.data(), b.kz.data());
    }
}

// One template for all three orders. A record in fm is the value, then three first derivatives,
// then six second derivatives, as far as order asks for them; records run over the points first,
// then over the functions.
template <int order> void funct(const double* pts, double thrfun, i64 npts, const grid_shells& b,
                                batch_functions& f) {
    constexpr i64 rs = record_size(order);
    const char* name = order == 0 ? "funct_1" : (order == 1 ? "funct_2" : "funct_3");
    if (b.nshell < 1) quit(std::string("Empty shell list <") + name + ">");
    i64 total = 0;
    for (i64 k = 0; k < b.nshell; ++k) total += b.shlnfun[zu(k)];
    // Each shell is evaluated at most once below, so this check guarantees that the columns of fm,
    // iql and qsize cannot be overrun.
    if (total > b.nbf) quit(std::string("Basis function capacity too small <") + name + ">");
    const i64 nat = b.natoms, nbf = b.nbf;
    const auto np = zu(npts);
    // work arrays memory cannot hold stop the run naming them
    or_stop([&] {
        f.aj.resize(3 * np * zu(nat));
        f.adst.resize(np * zu(nat));
        f.adstmin.assign(zu(nat), std::numeric_limits<double>::max());
        f.fm.resize(zu(rs) * np * zu(nbf));
        f.qsize.resize(zu(nbf));
        f.iql.resize(zu(nbf));
        f.perm.resize(zu(nbf));
    }, [&] { afail(1, "iql, aj, adst, adstmin, fm", name); });
    for (i64 at = 0; at < nat; ++at) {
        const double* xa = b.xyzat.data() + 3 * at;
        double* aj = f.aj.data() + 3 * np * zu(at);
        double* ad = f.adst.data() + np * zu(at);
        double mn = std::numeric_limits<double>::max();
        for (i64 p = 0; p < npts; ++p) {
            const double dx = pts[3 * p] - xa[0], dy = pts[3 * p + 1] - xa[1], dz = pts[3 * p + 2] - xa[2];
            aj[3 * p] = dx;
            aj[3 * p + 1] = dy;
            aj[3 * p + 2] = dz;
            ad[p] = dx * dx + dy * dy + dz * dz;
            // The nearest point decides for the whole batch whether a shell on this atom is looked
            // at.
            mn = std::min(mn, ad[p]);
        }
        f.adstmin[zu(at)] = mn;
    }
    auto estimate = [](i64 lp1, double a, double s) {
        return order == 2 ? q2estimate(lp1, a, s) : qestimate(lp1, a, s);
    };
    // Writes all components of shell k as consecutive columns starting at count; the caller moves
    // count on afterwards.
    auto evaluate = [&](i64 k, i64 count) {
        const i64 at = b.shlatom[zu(k - 1)] - 1;
        eval_shell<order>(b, k, npts, f.adst.data() + np * zu(at), f.aj.data() + 3 * np * zu(at),
                          f.fm.data() + zu(rs) * np * zu(count));
    };
    // near shells: evaluated, sizes measured
    i64 count = 0;
    double h = 0.0;
    for (i64 k = 1; k <= b.nshell; ++k) {
        const i64 at = b.shlatom[zu(k - 1)];
        // Both sides are squared distances. A shell counts as near when its decay radius reaches
        // beyond the closest point.
        if (!(b.shldst[zu(k - 1)] > f.adstmin[zu(at - 1)])) continue;
        evaluate(k, count);
        for (i64 j = 1; j <= b.shlnfun[zu(k - 1)]; ++j) {
            const double* col = f.fm.data() + zu(rs) * np * zu(count);
            const i64 len = rs * npts;
            // The largest magnitude over all points and the whole record, so a steep function with
            // small values still ranks high. idamax returns a position counted from 1.
            const double sz = len > 0 ? std::abs(col[zu(idamax(len, col, 1) - 1)]) : 0.0;
            f.iql[zu(count)] = b.shlfun[zu(k - 1)] + j - 1;
            f.qsize[zu(count)] = sz;
            h = std::max(h, sz);
            ++count;
        }
    }
    // Without a near shell there is no measured maximum. The shell with the smallest exponent
    // times squared distance has decayed least, and its estimate stands in for h.
    if (count == 0) {
        i64 best = 1;
        double bp = std::numeric_limits<double>::infinity();
        for (i64 k = 1; k <= b.nshell; ++k) {
            const double p = b.shlexpmin[zu(k - 1)] * f.adstmin[zu(b.shlatom[zu(k - 1)] - 1)];
            if (p < bp) {
                bp = p;
                best = k;
            }
        }
        h = estimate(b.shllp1[zu(best - 1)], b.shlexpmin[zu(best - 1)], f.adstmin[zu(b.shlatom[zu(best - 1)] - 1)]);
    }
    // The threshold is relative: the product of a function with the largest one in the batch is to
    // exceed thrfun, so a batch of large functions keeps more small ones.
    const double t = thrfun / h;
    // far shells: judged by the estimate at the nearest point
    const double cut = 2.5 * std::abs(std::log(t));
    for (i64 k = 1; k <= b.nshell; ++k) {
        const double sm = f.adstmin[zu(b.shlatom[zu(k - 1)] - 1)];
        // The exact opposite of the near test, so no shell is taken twice.
        if (!(sm >= b.shldst[zu(k - 1)])) continue;
        if (!(b.shlexpmin[zu(k - 1)] * sm < cut)) continue;
        const double q = estimate(b.shllp1[zu(k - 1)], b.shlexpmin[zu(k - 1)], sm);
        if (!(q > t)) continue;
        evaluate(k, count);
        for (i64 j = 1; j <= b.shlnfun[zu(k - 1)]; ++j) {
            f.iql[zu(count)] = b.shlfun[zu(k - 1)] + j - 1;
            // Functions of a far shell are ranked by the shared estimate, not by their computed
            // values, and fmax later reports that estimate.
            f.qsize[zu(count)] = q;
            ++count;
        }
    }
    // selection: ascending sort, drop from the small end
    f.nsig = 0;
    if (count == 0) return;
    if (count >= 2) {
        dindex(count, f.qsize.data(), f.perm.data());
    } else {
        f.perm[0] = 1;
    }
    // Because perm lists sizes in ascending order, the first function that passes ends the scan
    // and everything after it passes too.
    i64 drop = 0;
    while (drop < count) {
        const double sz = f.qsize[zu(f.perm[zu(drop)] - 1)];
        // A size equal to the threshold is kept with second derivatives and dropped otherwise.
        const bool keep = order == 2 ? sz >= t : sz > t;
        if (keep) break;
        ++drop;
    }
    const i64 nsig = count - drop;
    f.nsig = nsig;
    if (nsig == 0) return;
    const char* compact = order == 0 ? "cmf_1" : (order == 1 ? "cmf_2" : "cmf_3");
    // Only the arrays of the requested order are resized; fgrad and fhess are left alone when
    // order does not include them.
    or_stop([&] {
        f.fval.resize(np * zu(nsig));
        if constexpr (order >= 1) f.fgrad.resize(3 * np * zu(nsig));
        if constexpr (order >= 2) f.fhess.resize(6 * np * zu(nsig));
        f.fmax.resize(zu(nsig));
        f.ibf.resize(zu(nsig));
    }, [&] { quit(std::string("Allocation failure for iqr, qord in <") + compact + ">"); });
    for (i64 j = 0; j < nsig; ++j) {
        // Reads perm from its end, which puts the largest function first. With count = 5 and drop
        // = 2, nsig is 3 and the entries 4, 3 and 2 of perm are used.
        const i64 src = f.perm[zu(count - 1 - j)] - 1;
        const double* rec = f.fm.data() + zu(rs) * np * zu(src);
        double* v = f.fval.data() + np * zu(j);
        for (i64 p = 0; p < npts; ++p) {
            const double* r = rec + rs * p;
            v[p] = r[0];
            if constexpr (order >= 1) {
                double* g = f.fgrad.data() + 3 * (np * zu(j) + zu(p));
                g[0] = r[1];
                g[1] = r[2];
                g[2] = r[3];
            }
            if constexpr (order >= 2) {
                double* hh = f.fhess.data() + 6 * (np * zu(j) + zu(p));
                for (int q = 0; q < 6; ++q) hh[q] = r[4 + q];
            }
        }
        // ibf leads from the compact column back to the number in the full Cartesian basis, which
        // is needed to add results to the right place.
        f.ibf[zu(j)] = f.iql[zu(src)];
        f.fmax[zu(j)] = f.qsize[zu(src)];
    }
}

} // namespace

// Values only: fills fval, fmax and ibf for the nsig kept functions. b.shldst has to be filled
// beforehand.
void funct_1(const double* pts, double thrfun, i64 npts, const grid_shells& b, batch_functions& f) {
    funct<0>(pts, thrfun, npts, b, f);
}
// Values and gradients, ranked by the larger of the two.
void funct_2(const double* pts, double thrfun, i64 npts, const grid_shells& b, batch_functions& f) {
    funct<1>(pts, thrfun, npts, b, f);
}
// Values, gradients and second derivatives; far shells are judged by q2estimate.
void funct_3(const double* pts, double thrfun, i64 npts, const grid_shells& b, batch_functions& f) {
    funct<2>(pts, thrfun, npts, b, f);
}

} // namespace qx
