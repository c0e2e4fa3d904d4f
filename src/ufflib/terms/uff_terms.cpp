// Term parameters, current values and the six UFF energy terms with their gradients.
#include "ufflib/terms/uff_terms.hpp"

#include "ufflib/terms/angle_derivatives.hpp"
#include "ufflib/terms/uff_hessian.hpp"

#include "ufflib/forcefield.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>

namespace qx::uff {

namespace {

// Atoms, bonds and types are numbered from 1 in the tables and from 0 in the vectors. Number 1
// gives 0; a number of 0 would wrap round to the largest std::size_t.
std::size_t ix(std::int64_t i) {
    return static_cast<std::size_t>(i - 1);
}
// Points at the x coordinate of atom a, numbered from 1: atom 3 starts at offset 6.
const double* at(const double* xyz, std::int64_t a) {
    return xyz + 3 * (a - 1);
}
void sub(const double* a, const double* b, double* d) {
    for (int k = 0; k < 3; ++k)
        d[k] = a[k] - b[k];
}
// Accumulates f v onto the three entries of atom a. Nothing is cleared here, so terms that share
// an atom sum up, and the caller must supply a vector already sized to 3 natoms.
void add_to(std::vector<double>& g, std::int64_t a, double f, const double* v) {
    for (int k = 0; k < 3; ++k)
        g[ix(a) * 3 + static_cast<std::size_t>(k)] += f * v[k];
}
double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Central-pair terms: energy e(r) with f = (de/dr)/r along d = r_a - r_b.
void pair_gradient(const double* xyz, std::int64_t a, std::int64_t b, double f, std::vector<double>& g) {
    double d[3];
    sub(at(xyz, a), at(xyz, b), d);
    // Because f already carries the factor 1/r, d goes in unnormalised. The two atoms get equal
    // and opposite shares, so a pair adds no net force.
    add_to(g, a, f, d);
    add_to(g, b, -f, d);
}

// rfind with position 0 can match at the start alone, so this is a prefix test that does not scan
// the rest of the type name.
bool is_oxygen(const std::string& t) {
    return t.rfind("o_", 0) == 0;
}

// Fixed barriers for torsion classes 2, 11 and 22 in geteprm. Class 11 picks by the number of
// oxygens on the central bond: kcal_2_t11 for two, kcal_mixed for one, kcal_6_8 for none.
// kcal_mixed is the geometric mean of the other two: sqrt(0.0031872 * 0.010836) = 0.0058768.
constexpr double kcal_1 = 0.001593601;
constexpr double kcal_2_t11 = 0.0031872;
constexpr double kcal_2_t22 = 0.003187205;
constexpr double kcal_6_8 = 0.010836;
constexpr double kcal_mixed = 0.005876780868809045;
// Inversion constants before geteprm divides them by 3 for the three permutations of a centre.
constexpr double kinv_oxygen = 0.079680062;
constexpr double kinv_carbon = 0.00956160745;
constexpr double kinv_group15 = 0.035059227;

// The heading of a term listing.
void title(std::ostream& out, const char* text) {
    out << fstr("(/,a)", text);
}

} // namespace

// Refreshes the current lengths and angles in the topology tables from xyz. The energy and Hessian
// loops read these stored values instead of recomputing them, so this has to run after each change
// of the coordinates and before cpegh or uff_energy; otherwise energies belong to the old
// geometry.
void getval(topology& top, const std::vector<double>& xyz) {
    const double* x = xyz.data();
    const std::int64_t n = top.natoms;
    auto bnd = top.bnd();
    auto vb = top.vbnd();
    for (std::int64_t m = 1; m <= top.nbond; ++m)
        vb(m, 1) = distance(x, bnd(m, 1), bnd(m, 2));
    auto ang = top.ang();
    auto va = top.vang();
    // The table keeps the apex in column 2, while theta takes it as its last atom, hence the order
    // 1, 3, 2.
    for (std::int64_t m = 1; m <= top.nangle; ++m)
        va(m, 1) = theta(x, n, ang(m, 1), ang(m, 3), ang(m, 2));
    auto tor = top.tor();
    auto vt = top.vtor();
    for (std::int64_t m = 1; m <= top.ntorsion; ++m) {
        double t1 = 0.0, t2 = 0.0;
        vt(m, 1) = phi(x, n, tor(m, 1), tor(m, 2), tor(m, 3), tor(m, 4), t1, t2);
        // The bond angles at the second and third atom come out of phi as by-products. They are
        // kept because hesst hands them to dphidr_alt for a planar torsion.
        vt(m, 2) = t1;
        vt(m, 3) = t2;
    }
    auto inv = top.inv();
    auto vi = top.vinv();
    for (std::int64_t m = 1; m <= top.ninversion; ++m) {
        const std::int64_t i = inv(m, 1), j = inv(m, 2), k = inv(m, 3), l = inv(m, 4);
        // Each neighbour of the centre i takes the out-of-plane place (the last argument) once: l,
        // then k, then j. einversion_t and add_hessian repeat this order in their own tables; all
        // three must agree, or an angle would be paired with the derivatives of another
        // permutation.
        vi(m, 1) = omega(x, n, i, j, k, l);
        vi(m, 2) = omega(x, n, i, l, j, k);
        vi(m, 3) = omega(x, n, i, k, l, j);
    }
    auto nb = top.nbd();
    auto vn = top.vnbd();
    for (std::int64_t m = 1; m <= top.nnonbond; ++m)
        vn(m, 1) = distance(x, nb(m, 1), nb(m, 2));
}

// Fills the parameter columns of the term tables from the atom types and bond orders. It does not
// read coordinates and leaves the current values of getval alone, so it need not be repeated when
// atoms move. The columns of a term that is switched off stay untouched, so switching one on later
// calls for another run.
void geteprm(topology& top, const atom_types& t, const ff_switches& sw) {
    // Row of an atom's type in the parameter vectors, counted from 0.
    const auto ty = [&](std::int64_t atom) { return ix(top.natt[ix(atom)]); };
    auto bnd = top.bnd();
    auto vb = top.vbnd();
    const auto r0_of = [&](std::int64_t a, std::int64_t b, double bo) {
        const double r0 = natbond(t.r1[ty(a)], t.r1[ty(b)], t.xi[ty(a)], t.xi[ty(b)], bo);
        // A large bond order shortens the rest length through its logarithm until it is no length:
        // Cs-F of order 700 gives r0 < 0, and the bond a negative force constant, whose energy has no
        // minimum.
        if (!(r0 > 0.0)) {
            // The negated comparison also brings a NaN rest length here, which r0 <= 0.0 would let
            // through.
            char numbers[80];
            std::snprintf(numbers, sizeof numbers, "bond order %.10g has the rest length %.6g", bo, r0);
            stop_run(fstr("(a)", "<UFF<-geteprm> the bond of atoms " + std::to_string(a) + " and " +
                                     std::to_string(b) + " with " + numbers + ", which is no length"),
                     "ERROR: bond order gives no rest length");
        }
        return r0;
    };
    if (sw.terms.bond)
        for (std::int64_t m = 1; m <= top.nbond; ++m) {
            const std::int64_t a = bnd(m, 1), b = bnd(m, 2);
            const double bo = top.bobond[ix(m)];
            const double r0 = r0_of(a, b, bo);
            vb(m, 2) = r0;
            // The force constant goes as 1/r0^3, so r0_of must have ruled out zero first. With
            // both z1 equal to 1 and r0 = 2 it is 2/8 = 0.25; half that length makes the bond
            // eight times as stiff.
            vb(m, 3) = 2.0 * t.z1[ty(a)] * t.z1[ty(b)] / (r0 * r0 * r0);
            vb(m, 4) = bo * 1.11552;
        }
    auto ang = top.ang();
    auto va = top.vang();
    if (sw.terms.angle)
        for (std::int64_t m = 1; m <= top.nangle; ++m) {
            const std::int64_t i = ang(m, 1), j = ang(m, 2), k = ang(m, 3);
            const double c = std::cos(t.theta0[ty(j)]), s = std::sin(t.theta0[ty(j)]);
            // Columns 2 and 3 are inputs here: the numbers of the bonds i-j and j-k, held as
            // doubles in a real-valued table. They must be filled before this call, since they
            // select the bond orders for the two rest lengths.
            const auto bij = static_cast<std::int64_t>(va(m, 2)), bjk = static_cast<std::int64_t>(va(m, 3));
            const double rij = r0_of(j, i, top.bobond[ix(bij)]), rjk = r0_of(j, k, top.bobond[ix(bjk)]);
            // Law of cosines for the i-k distance at the natural angle, built from rest lengths
            // and not from the current geometry. For 120 degrees and two unit lengths rik2 = 3,
            // and the constant becomes 7.142165956 * 3.75 / 15.588 = 1.718 times the two z1.
            const double rik2 = rij * rij + rjk * rjk - 2.0 * rij * rjk * c;
            const double rik = std::sqrt(rik2);
            va(m, 4) = 7.142165956 * t.z1[ty(i)] * t.z1[ty(k)] / std::pow(rik, 5) *
                       (3.0 * rij * rjk * (1.0 - c * c) - rik2 * c);
            // Coefficients that put the zero and the minimum of c0 + c1 cos(theta) + c2 cos(2
            // theta) at theta0. For 120 degrees c2 = 1/3, c1 = 2/3, c0 = 1/2, and the sum is 1/2 -
            // 1/3 - 1/6 = 0. The division needs sin(theta0) away from zero; the energies of angle
            // classes 1 to 4 do not use these columns.
            const double c2 = 1.0 / (4.0 * s * s);
            va(m, 7) = c2;
            va(m, 6) = -4.0 * c2 * c;
            va(m, 5) = c2 * (2.0 * c * c + 1.0);
        }
    auto tor = top.tor();
    auto vt = top.vtor();
    if (sw.terms.torsion)
        for (std::int64_t m = 1; m <= top.ntorsion; ++m) {
            const std::int64_t j = tor(m, 2), k = tor(m, 3);
            const double nb = top.bobond[ix(tor(m, 5))];
            // At bond order 1 the logarithm is zero and the barrier is plainly 5 sqrt(uj uk). The
            // factor falls with the order and changes sign near 0.787. Classes 3 and 21 use this
            // value.
            const double uj = 5.0 * std::sqrt(t.uj[ty(j)] * t.uj[ty(k)]) * (1.0 + 4.18 * std::log(nb));
            double n = 0.0, phi0 = 0.0, v = 0.0;
            // The class sets periodicity, phase and barrier. phi0 matters solely through cos(n
            // phi0): classes 1, 11, 21 and 22 give -1, classes 2 and 3 give +1. With a positive
            // barrier, class 1 thus has its minima at 60 and 180 degrees, class 3 at 0 and 180,
            // and class 11 at 90. An unknown class leaves v = 0, which the energy and Hessian
            // loops skip.
            switch (tor(m, 6)) {
            case 1:
                n = 3.0, phi0 = std::numbers::pi, v = std::sqrt(t.vi[ty(j)] * t.vi[ty(k)]);
                break;
            case 2:
                n = 6.0, phi0 = 0.0, v = kcal_1;
                break;
            case 3:
                n = 2.0, phi0 = std::numbers::pi, v = uj;
                break;
            case 11: {
                const int nox = int(is_oxygen(top.ufftype[ix(j)])) + int(is_oxygen(top.ufftype[ix(k)]));
                n = 2.0, phi0 = std::numbers::pi / 2.0;
                v = nox == 2 ? kcal_2_t11 : nox == 1 ? kcal_mixed : kcal_6_8;
                break;
            }
            case 21:
                n = 2.0, phi0 = std::numbers::pi / 2.0, v = uj;
                break;
            case 22:
                n = 3.0, phi0 = std::numbers::pi, v = kcal_2_t22;
                break;
            default:
                break;
            }
            const auto nj = static_cast<double>(top.nxtnei12[ix(j)]);
            const auto nk = static_cast<double>(top.nxtnei12[ix(k)]);
            // Shares the barrier among the torsions about the same central bond and takes in the
            // 1/2 of the cosine form. Counts of 4 and 4 divide it by 2 * 3 * 3 = 18. Both counts
            // must exceed 1, or the divisor is zero.
            vt(m, 4) = v / (2.0 * (nj - 1.0) * (nk - 1.0));
            vt(m, 5) = n;
            vt(m, 6) = std::cos(n * phi0);
        }
    auto inv = top.inv();
    auto vi = top.vinv();
    if (sw.terms.inversion)
        for (std::int64_t m = 1; m <= top.ninversion; ++m) {
            // An oxygen on any of the three neighbours stiffens the sp2 carbon: taking it from one
            // permutation alone made the constant, and with it the energy, depend on atom numbering.
            const bool oxygen = inv(m, 5) == 10 || inv(m, 6) == 10 || inv(m, 7) == 10;
            // Column 4 + p is the class of permutation p, and its results go to columns 3 + p, 6 +
            // p, 9 + p and 12 + p, beside the angle that getval stores in column p.
            for (std::int64_t p = 1; p <= 3; ++p) {
                double k = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0;
                switch (inv(m, 4 + p)) {
                case 10:
                case 11:
                    // The energy is k (1 - cos w), zero when the bond lies in the plane.
                    k = oxygen ? kinv_oxygen : kinv_carbon, c0 = 1.0, c1 = -1.0;
                    break;
                case 2:
                    // Classes 2 to 5 favour a pyramid. The minimum lies where cos w = -c1 / (4
                    // c2): for class 2 that is 0.20315 / 2.38904 = 0.085, about 85 degrees, and c0
                    // brings the energy there to zero within rounding of the coefficients.
                    k = kinv_group15, c0 = 0.60589, c1 = -0.20315, c2 = 0.59726;
                    break;
                case 3:
                    k = kinv_group15, c0 = 0.56041, c1 = -0.11772, c2 = 0.5573;
                    break;
                case 4:
                    k = kinv_group15, c0 = 0.54435, c1 = -0.08695, c2 = 0.5426;
                    break;
                case 5:
                    k = kinv_group15, c0 = 0.53523, c1 = -0.06934, c2 = 0.53411;
                    break;
                default:
                    break;
                }
                // The three permutations of one centre each carry a third. An unknown class keeps
                // k = 0, which later loops take as no term.
                vi(m, 3 + p) = k * 0.3333333333333333;
                vi(m, 6 + p) = c0;
                vi(m, 9 + p) = c1;
                vi(m, 12 + p) = c2;
            }
        }
    auto nb = top.nbd();
    auto vn = top.vnbd();
    if (sw.terms.vdw)
        for (std::int64_t m = 1; m <= top.nnonbond; ++m) {
            const auto a = ty(nb(m, 1)), b = ty(nb(m, 2));
            // The switch selects the combining rule for the distance parameter: for 4 and 9 the
            // geometric mean is 6 and the arithmetic one 6.5. The well depth below is a geometric
            // mean under either rule.
            const double x = sw.mean_rule ? std::sqrt(t.x1[a] * t.x1[b]) : 0.5 * (t.x1[a] + t.x1[b]);
            const double x6 = std::pow(x, 6);
            vn(m, 2) = x;
            // The sixth and twelfth powers are stored so that the pair loops need no pow per
            // evaluation.
            vn(m, 3) = x6;
            vn(m, 4) = x6 * x6;
            vn(m, 5) = std::sqrt(t.d1[a] * t.d1[b]);
            vn(m, 6) = 0.5 * (t.zeta[a] + t.zeta[b]);
        }
}

// Where torsion_derivatives reports failure, all four vectors become zero: the torsion then keeps
// its energy but adds no gradient. hesst returns without a block in the same case.
void dphidr(const double* xyz, std::int64_t a, std::int64_t i, std::int64_t t, std::int64_t c, double* da,
            double* di, double* dt, double* dc) {
    if (!angles::torsion_derivatives(at(xyz, a), at(xyz, i), at(xyz, t), at(xyz, c), da, di, dt, dc))
        for (int k = 0; k < 3; ++k)
            da[k] = di[k] = dt[k] = dc[k] = 0.0;
}

// Approximate dphi/dr from differentiating sin phi, as used by hesst at a planar torsion. Every
// component is divided by cos ph, so it must stay away from 90 degrees; at a planar torsion |cos
// ph| is 1.
void dphidr_alt(const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l, double ph,
                double th1, double th2, double* gi, double* gj, double* gk, double* gl) {
    double b1[3], b2[3], b3[3], c12[3], c13[3], c23[3];
    sub(at(xyz, j), at(xyz, i), b1);
    sub(at(xyz, k), at(xyz, j), b2);
    sub(at(xyz, l), at(xyz, k), b3);
    const double u = std::sqrt(dot(b1, b1)), v = std::sqrt(dot(b2, b2)), w = std::sqrt(dot(b3, b3));
    cross(b1, b2, c12);
    cross(b1, b3, c13);
    cross(b2, b3, c23);
    const double s = std::sin(ph), c = std::cos(ph);
    double p1[3], q1[3], p2[3], q2[3];
    // Both bond angles are differentiated from vectors that leave their own apex: p1 and q1 start
    // at j, p2 and q2 at k. dthetadr writes the apex first, then the ends in the order of the two
    // vectors.
    sub(at(xyz, i), at(xyz, j), p1);
    sub(at(xyz, k), at(xyz, j), q1);
    sub(at(xyz, j), at(xyz, k), p2);
    sub(at(xyz, l), at(xyz, k), q2);
    double t1j[3], t1i[3], t1k[3], t2k[3], t2j[3], t2l[3];
    dthetadr(p1, q1, std::sin(th1), std::cos(th1), 1.0, t1j, t1i, t1k);
    dthetadr(p2, q2, std::sin(th2), std::cos(th2), 1.0, t2k, t2j, t2l);
    // sin phi = b1.(b2 x b3) / (u v w sin th1 sin th2) differentiated, with th1 th2 for the sines
    const double pp = 1.0 / (u * v * w * th1 * th2), u2 = u * u, v2 = v * v, w2 = w * w;
    for (int x = 0; x < 3; ++x) {
        // The cross products cancel over the four atoms (-c23, c23 + c13, -c13 - c12, c12), as do
        // the b/length^2 parts, so a shift of the whole molecule leaves phi unchanged. A sign
        // altered in one line breaks this balance. At sin ph near zero the products with pp
        // dominate.
        gi[x] = -(pp * c23[x] + s * (t1i[x] / th1 - b1[x] / u2)) / c;
        gj[x] = (pp * (c23[x] + c13[x]) - s * (b1[x] / u2 - b2[x] / v2 + t1j[x] / th1 + t2j[x] / th2)) / c;
        gk[x] = -(pp * (c13[x] + c12[x]) + s * (b2[x] / v2 - b3[x] / w2 + t1k[x] / th1 + t2k[x] / th2)) / c;
        gl[x] = (pp * c12[x] - s * (b3[x] / w2 + t2l[x] / th2)) / c;
    }
}

// As in dphidr, an undefined angle gives zero vectors, and hessi likewise adds nothing there.
void domegadr(const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l, double* di,
              double* dj, double* dk, double* dl) {
    if (!angles::inversion_derivatives(at(xyz, i), at(xyz, j), at(xyz, k), at(xyz, l), di, dj, dk, dl))
        for (int x = 0; x < 3; ++x)
            di[x] = dj[x] = dk[x] = dl[x] = 0.0;
}

// Sums the bond energies from the stored lengths. With grad false the lines that touch xyz and
// deges are not compiled in, so uff_energy may pass a null pointer and an empty vector; the other
// term templates keep the same rule.
template <bool grad>
double ebond_t(const topology& top, const double* xyz, std::vector<double>& deges, std::ostream* out) {
    auto bnd = top.bnd();
    auto vb = top.vbnd();
    const bool list = out != nullptr;
    if (list) title(*out, "Bond terms");
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.nbond; ++m) {
        const double r = vb(m, 1), dr = r - vb(m, 2), k = vb(m, 3);
        const double en = 0.5 * k * dr * dr;
        e += en;
        // dE/dr = k dr, divided by r for the unnormalised vector in pair_gradient. With k = 0.5, r
        // = 2.1 and rest length 2.0 the energy is 0.0025 and dE/dr is 0.05.
        if constexpr (grad) pair_gradient(xyz, bnd(m, 1), bnd(m, 2), k * dr / r, deges);
        if (list)
            *out << free_line("i=", bnd(m, 1), "j=", bnd(m, 2))
                 << free_line("kij=", k, "r=", r, "rij=", vb(m, 2), "eb=", en, "ebges=", e);
    }
    return e;
}

// Sums the angle energies by class. The periodic classes have the form kk/n^2 (1 - cos n theta),
// so the curvature at a minimum is kk whatever n is; class 2 with n = 3 has its minimum at 120
// degrees.
template <bool grad>
double eangle_t(const topology& top, const double* xyz, std::vector<double>& deges, std::ostream* out) {
    auto ang = top.ang();
    auto va = top.vang();
    const bool list = out != nullptr;
    if (list) title(*out, "Angle terms");
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.nangle; ++m) {
        const std::int64_t i = ang(m, 1), j = ang(m, 2), k = ang(m, 3);
        const double th = va(m, 1), kk = va(m, 4);
        double en = 0.0, de = 0.0, d2e = 0.0;
        switch (ang(m, 4)) {
        case 1:
            en = kk / 4.0 * (1.0 - std::cos(2.0 * th));
            break;
        case 2:
            en = kk / 9.0 * (1.0 - std::cos(3.0 * th));
            break;
        case 3:
        case 4:
            en = kk / 16.0 * (1.0 - std::cos(4.0 * th));
            break;
        default:
            en = kk * (va(m, 5) + va(m, 6) * std::cos(th) + va(m, 7) * std::cos(2.0 * th));
        }
        // The slope comes from angle_derivatives, which repeats this class switch. A class added
        // or changed in one place must follow in the other, or energy and gradient part company.
        if constexpr (grad) angle_derivatives(top, m, de, d2e);
        e += en;
        if (list)
            *out << free_line("n j i k ", m, " ", i, " ", j, " ", k)
                 << free_line("eages ea atyp ", e, en, ang(m, 4)) << free_line("dedtheta ", de)
                 << free_line("costh theta", std::cos(th), th) << free_line("kijk", kk)
                 << free_line("c0,c1,c2", va(m, 5), " ", va(m, 6), " ", va(m, 7));
        if constexpr (grad) {
            double u[3], v[3], dj[3], di[3], dk[3];
            sub(at(xyz, i), at(xyz, j), u);
            sub(at(xyz, k), at(xyz, j), v);
            dthetadr(u, v, std::sin(th), std::cos(th), kk, dj, di, dk);
            // de is the slope of the energy; the vectors from dthetadr carry it to the apex j
            // first, then to the ends i and k.
            add_to(deges, j, de, dj);
            add_to(deges, i, de, di);
            add_to(deges, k, de, dk);
        }
    }
    return e;
}

// Sums v (1 - c0 cos n phi), with c0 holding cos(n phi0). For n = 3 and c0 = -1 the energy at 60
// degrees is v (1 + cos 180) = 0 and at 0 degrees 2v.
template <bool grad>
double etorsion_t(const topology& top, const double* xyz, std::vector<double>& deges, std::ostream* out) {
    auto tor = top.tor();
    auto vt = top.vtor();
    const bool list = out != nullptr;
    if (list) title(*out, "Torsion terms");
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.ntorsion; ++m) {
        const double v = vt(m, 4), n = vt(m, 5), c0 = vt(m, 6), ph = vt(m, 1);
        // Compares the magnitude, so a negative barrier still counts. add_hessian applies the same
        // threshold, which keeps both on the same set of torsions.
        if (std::abs(v) < 1e-14) continue;
        const double en = v * (1.0 - c0 * std::cos(n * ph));
        e += en;
        if (list)
            *out << free_line("n i j k l ", m, " ", tor(m, 1), " ", tor(m, 2), " ", tor(m, 3), " ", tor(m, 4))
                 << free_line("rn ", n) << free_line("phi thab thbc ", ph, " ", vt(m, 2), " ", vt(m, 3))
                 << free_line("ovkr2 cosrph0  ", v, " ", c0) << free_line("etges et ", e, " ", en);
        if constexpr (grad) {
            const double de = v * n * c0 * std::sin(n * ph);
            double d[4][3];
            dphidr(xyz, tor(m, 1), tor(m, 2), tor(m, 3), tor(m, 4), d[0], d[1], d[2], d[3]);
            for (int a = 0; a < 4; ++a)
                add_to(deges, tor(m, a + 1), de, d[a]);
        }
    }
    return e;
}

// Sums up to three permutations per centre, each with its own angle, constant and coefficients.
template <bool grad>
double einversion_t(const topology& top, const double* xyz, std::vector<double>& deges, std::ostream* out) {
    auto inv = top.inv();
    auto vi = top.vinv();
    const bool list = out != nullptr;
    if (list) title(*out, "Inversion terms");
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.ninversion; ++m) {
        const std::int64_t i = inv(m, 1), j = inv(m, 2), k = inv(m, 3), l = inv(m, 4);
        // Row p - 1 lists the atoms in the order getval used for the angle in column p.
        const std::int64_t order[3][4] = {{i, j, k, l}, {i, l, j, k}, {i, k, l, j}};
        for (int p = 1; p <= 3; ++p) {
            const double kp = vi(m, 3 + p);
            if (kp <= 0.0) continue;
            const double w = vi(m, p), c0 = vi(m, 6 + p), c1 = vi(m, 9 + p), c2 = vi(m, 12 + p);
            if constexpr (grad) {
                // Derivative of the cosine series; c0 drops out. hessi computes the same
                // expression again for its curvature, so a new form of the energy has to change
                // there as well.
                const double de = -kp * (c1 * std::sin(w) + 2.0 * c2 * std::sin(2.0 * w));
                const auto& o = order[p - 1];
                double d[4][3];
                domegadr(xyz, o[0], o[1], o[2], o[3], d[0], d[1], d[2], d[3]);
                for (int a = 0; a < 4; ++a)
                    add_to(deges, o[a], de, d[a]);
            }
            const double en = kp * (c0 + c1 * std::cos(w) + c2 * std::cos(2.0 * w));
            e += en;
            if (list)
                *out << free_line("i j k l ", i, "  ", j, " ", k, "  ", l)
                     << free_line("ei eiges ", en, "  ", e) << free_line("omega kijkl3 ", w, "  ", kp)
                     << free_line("c0 c1 c2 ", c0, "  ", c1, " ", c2);
        }
    }
    return e;
}

// Sums d (s12 - 2 s6). At r = x both ratios are 1, so the energy is -d and the slope zero: x is
// the distance of the minimum and d its depth. Coincident atoms would divide by zero.
template <bool grad>
double enonbond_vdw_t(const topology& top, const double* xyz, std::vector<double>& deges, std::ostream* out) {
    auto nb = top.nbd();
    auto vn = top.vnbd();
    const bool list = out != nullptr;
    if (list) title(*out, "Nonbonded (vdW) terms");
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.nnonbond; ++m) {
        const double r = vn(m, 1), x6 = vn(m, 3), x12 = vn(m, 4), d = vn(m, 5);
        // Powers are built from r^2 by multiplication; fac is (dE/dr)/r, as pair_gradient expects.
        const double r2 = r * r, r6 = r2 * r2 * r2, s6 = x6 / r6, s12 = x12 / (r6 * r6);
        const double en = d * (s12 - 2.0 * s6), fac = 12.0 * d / r2 * (s6 - s12);
        e += en;
        if constexpr (grad) pair_gradient(xyz, nb(m, 1), nb(m, 2), fac, deges);
        if (list)
            *out << free_line("enbvdw,enbvdwges=", en, e) << free_line("r,or,fac=", r, 1.0 / r, fac)
                 << free_line("i,j=", nb(m, 1), nb(m, 2));
    }
    return e;
}

// Coulomb sum over the same pair list as the van der Waals term. The charges are taken as
// constants: no derivative of q enters the gradient.
template <bool grad>
double enonbond_el_t(const topology& top, const double* xyz, const std::vector<double>& q, double eps,
                     std::vector<double>& deges, std::ostream* out) {
    auto nb = top.nbd();
    auto vn = top.vnbd();
    const bool list = out != nullptr;
    if (list) {
        title(*out, "Nonbonded (El) terms");
        *out << free_line("Partial charges")
             << free_line("q=", std::span<const double>(q.data(), std::size_t(top.natoms)));
    }
    double e = 0.0;
    for (std::int64_t m = 1; m <= top.nnonbond; ++m) {
        const std::int64_t a = nb(m, 1), b = nb(m, 2);
        // E falls as 1/r, so dE/dr = -E/r and one more division by r gives fac. Charges of equal
        // sign make it negative, and a step downhill drives the atoms apart.
        const double r = vn(m, 1), en = q[ix(a)] * q[ix(b)] / (eps * r), fac = -en / (r * r);
        e += en;
        if constexpr (grad) pair_gradient(xyz, a, b, fac, deges);
        if (list)
            *out << free_line("enbel,enbelges=", en, e) << free_line("r,or,fac=", r, 1.0 / r, fac)
                 << free_line("i,j=", a, b);
    }
    return e;
}

// This and the five functions after it run one term with its gradient added to deges. A listing
// needs both iprint above 1 and a stream.
double ebond(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint,
             std::ostream* out) {
    return ebond_t<true>(top, xyz, deges, iprint > 1 ? out : nullptr);
}
double eangle(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint,
              std::ostream* out) {
    return eangle_t<true>(top, xyz, deges, iprint > 1 ? out : nullptr);
}
double etorsion(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint,
                std::ostream* out) {
    return etorsion_t<true>(top, xyz, deges, iprint > 1 ? out : nullptr);
}
double einversion(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint,
                  std::ostream* out) {
    return einversion_t<true>(top, xyz, deges, iprint > 1 ? out : nullptr);
}
double enonbond_vdw(const topology& top, const double* xyz, std::vector<double>& deges, std::int64_t iprint,
                    std::ostream* out) {
    return enonbond_vdw_t<true>(top, xyz, deges, iprint > 1 ? out : nullptr);
}
double enonbond_el(const topology& top, const double* xyz, const std::vector<double>& q, double eps,
                   std::vector<double>& deges, std::int64_t iprint, std::ostream* out) {
    return enonbond_el_t<true>(top, xyz, q, eps, deges, iprint > 1 ? out : nullptr);
}

// dE/dtheta and d2E/dtheta2 of angle m at its current value.
void angle_derivatives(const topology& top, std::int64_t m, double& de, double& d2e) {
    auto ang = top.ang();
    auto va = top.vang();
    const double th = va(m, 1), kk = va(m, 4);
    // For the periodic classes the prefactor kk/n^2 of the energy gives kk/n in the slope and kk
    // in the curvature. The default branch differentiates the cosine series, whose second harmonic
    // brings 2 and then 4.
    switch (ang(m, 4)) {
    case 1:
        de = kk / 2.0 * std::sin(2.0 * th), d2e = kk * std::cos(2.0 * th);
        break;
    case 2:
        de = kk / 3.0 * std::sin(3.0 * th), d2e = kk * std::cos(3.0 * th);
        break;
    case 3:
    case 4:
        de = kk / 4.0 * std::sin(4.0 * th), d2e = kk * std::cos(4.0 * th);
        break;
    default:
        de = -kk * (va(m, 6) * std::sin(th) + 2.0 * va(m, 7) * std::sin(2.0 * th));
        d2e = -kk * (va(m, 6) * std::cos(th) + 4.0 * va(m, 7) * std::cos(2.0 * th));
    }
}

// The blocks are added term by term in the order of the energy terms, so that every element of the
// packed Hessian is summed in one fixed order.
void add_hessian(const topology& top, const double* x, const std::vector<double>& q, const ff_switches& sw,
                 std::vector<double>& d2eges) {
    if (sw.terms.bond) {
        auto bnd = top.bnd();
        auto vb = top.vbnd();
        // Lengths come from the tables, directions from x, so getval must have been run on these
        // same coordinates.
        for (std::int64_t m = 1; m <= top.nbond; ++m)
            hessb(d2eges, x, bnd(m, 1), bnd(m, 2), vb(m, 1), vb(m, 2), vb(m, 3));
    }
    if (sw.terms.angle) {
        auto ang = top.ang();
        for (std::int64_t m = 1; m <= top.nangle; ++m) {
            double de = 0.0, d2e = 0.0;
            angle_derivatives(top, m, de, d2e);
            // hessa takes the apex first, whereas the table has it in column 2.
            hessa(d2eges, x, ang(m, 2), ang(m, 1), ang(m, 3), de, d2e);
        }
    }
    if (sw.terms.torsion) {
        auto tor = top.tor();
        auto vt = top.vtor();
        // Torsions with a vanishing barrier are passed over just as in etorsion_t.
        for (std::int64_t m = 1; m <= top.ntorsion; ++m)
            if (!(std::abs(vt(m, 4)) < 1e-14))
                hesst(d2eges, x, tor(m, 1), tor(m, 2), tor(m, 3), tor(m, 4), vt(m, 4), vt(m, 5), vt(m, 6),
                      vt(m, 1), vt(m, 2), vt(m, 3));
    }
    if (sw.terms.inversion) {
        auto inv = top.inv();
        auto vi = top.vinv();
        for (std::int64_t m = 1; m <= top.ninversion; ++m) {
            const std::int64_t i = inv(m, 1), j = inv(m, 2), k = inv(m, 3), l = inv(m, 4);
            const std::int64_t order[3][4] = {{i, j, k, l}, {i, l, j, k}, {i, k, l, j}};
            for (int p = 1; p <= 3; ++p)
                if (vi(m, 3 + p) > 0.0) {
                    const auto& o = order[p - 1];
                    // Passes the constant, c1, c2 and the angle of permutation p; c0 has no
                    // derivative and is left out.
                    hessi(d2eges, x, o[0], o[1], o[2], o[3], vi(m, 3 + p), vi(m, 9 + p), vi(m, 12 + p),
                          vi(m, p));
                }
        }
    }
    if (top.nnonbond > 0) {
        auto nb = top.nbd();
        auto vn = top.vnbd();
        if (sw.terms.vdw)
            for (std::int64_t m = 1; m <= top.nnonbond; ++m)
                hessnb_vdw(d2eges, x, nb(m, 1), nb(m, 2), vn(m, 1), vn(m, 5), vn(m, 3), vn(m, 4));
        // The final 1.0 is the dielectric constant and must equal the one switched_terms gives to
        // enonbond_el_t, or the Hessian would belong to another energy.
        if (sw.terms.el)
            for (std::int64_t m = 1; m <= top.nnonbond; ++m)
                hessnb_el(d2eges, x, nb(m, 1), nb(m, 2), vn(m, 1), q[ix(nb(m, 1))], q[ix(nb(m, 2))], 1.0);
    }
}

namespace {

// The energies of the terms sw switches on (with grad, their gradients added to deges), summed in one
// fixed order: cpegh and the energy alone of the line search agree to the last bit.
struct term_energies {
    // A term that is switched off keeps its zero and so drops out of the sum.
    double bond = 0.0, angle = 0.0, torsion = 0.0, inversion = 0.0, vdw = 0.0, el = 0.0;
    // Floating-point addition depends on order, so regrouping these terms could change the last
    // bits of the total.
    double total() const { return bond + angle + torsion + inversion + vdw + el; }
};

// Shared by cpegh and uff_energy, so that both sum the same terms by the same code.
template <bool grad>
term_energies switched_terms(const topology& top, const double* x, const std::vector<double>& q,
                             const ff_switches& sw, std::vector<double>& deges, std::ostream* list) {
    term_energies t;
    if (sw.terms.bond) t.bond = ebond_t<grad>(top, x, deges, list);
    if (sw.terms.angle) t.angle = eangle_t<grad>(top, x, deges, list);
    if (sw.terms.torsion) t.torsion = etorsion_t<grad>(top, x, deges, list);
    if (sw.terms.inversion) t.inversion = einversion_t<grad>(top, x, deges, list);
    // Without pairs the non-bonded terms are not entered at all, so their headings are not printed
    // either.
    if (top.nnonbond > 0) {
        if (sw.terms.vdw) t.vdw = enonbond_vdw_t<grad>(top, x, deges, list);
        if (sw.terms.el) t.el = enonbond_el_t<grad>(top, x, q, 1.0, deges, list);
    }
    return t;
}

} // namespace

// Energy, gradient and, on request, Hessian at the geometry last given to getval, with parameters
// from geteprm. deges and d2eges are added to and not cleared, so the caller must hand them in
// sized and zeroed. The atom types are not used.
double cpegh(const std::vector<double>& xyz, topology& top, const atom_types&, const std::vector<double>& q,
             const ff_switches& sw, bool hessian, std::vector<double>& deges, std::vector<double>& d2eges,
             std::int64_t debug, std::ostream* out) {
    const double* x = xyz.data();
    if (hessian) add_hessian(top, x, q, sw, d2eges);
    // Debug level 1 prints the summary below; level 2 and above also lists each term.
    const term_energies t = switched_terms<true>(top, x, q, sw, deges, debug > 1 ? out : nullptr);
    const double e = t.total();
    if (debug >= 1 && out != nullptr) {
        *out << fstr("(/,a)", "energy of the several terms")
             << fstr("(a,d12.6)", "Bond         energy ebges=", t.bond)
             << fstr("(a,d12.6)", "Angle        energy ebges=", t.angle)
             << fstr("(a,d12.6)", "Torsion      energy ebges=", t.torsion)
             << fstr("(a,d12.6)", "Inversion    energy ebges=", t.inversion)
             << fstr("(a,d12.6)", "NonBond(el)  energy ebges=", t.el)
             << fstr("(a,d12.6)", "NonBond(vdW) energy ebges=", t.vdw)
             << fstr("(a,d12.6)", "total energy eges=", e) << std::flush;
    }
    return e;
}

// Energy alone, without coordinates: it rests wholly on the values getval stored, so a trial step
// must refresh the tables before the call.
double uff_energy(const topology& top, const std::vector<double>& q, const ff_switches& sw) {
    std::vector<double> none;
    return switched_terms<false>(top, nullptr, q, sw, none, nullptr).total();
}

} // namespace qx::uff
