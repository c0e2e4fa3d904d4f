/*
 * Adds an empirical dispersion energy to the nuclear repulsion, with adddsp as the entry that
 * picks one route: D4 before D3, and the D2 tables when neither keyword was read. The D4 and D3
 * routes hand the molecule to a backend, the caller's or the shipped one. On the D2 route predsp
 * turns element symbols into per-atom C6 and radii plus the damping exponent d and the negative
 * scale s, and nucdsp sums the pairs from them. Both must get the same old flag, because predsp
 * chooses the tables by it and nucdsp the radius factor and the C6 combination rule.
 */
#include "dftlib/dispersion.hpp"

#include "dftlib/dispersion_d4.hpp"
#include "utilib/constants.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <array>
#include <cmath>
#include <ostream>

namespace qx {

namespace {

using i64 = std::int64_t;

// Highest Z the tables hold. elem can also return 101 and 102, so predsp tests the range before it
// indexes.
constexpr i64 d2_table_size = 100;
// C6 in J nm^6 mol^-1 to hartree bohr^6, and the Angstrom radii to bohr.
constexpr double c6_j_nm6_per_mol = 0.057652579814737946;
// Stands for "no radius": finite even when two are added, so r / r0ij goes to 0 instead of
// dividing by zero. Such elements also have C6 = 0, so their pairs contribute nothing.
constexpr double no_radius = 1.0e99;

// Indexed directly by Z, with slot 0 unused. The loaders write only the elements they know, so r0
// has to be filled with no_radius before one runs; c6 may keep its zeros, which mean "no value".
struct d2_tables {
    std::array<double, d2_table_size + 1> c6{}, r0{};
};

// The current D2 set: C6 and R0 for Z = 1 to 86; heavier elements keep C6 = 0 and R0 = 1e99.
void load_current(d2_tables& t) {
    // One set of values for the inclusive range z1 to z2, so {21, 30, ...} gives ten elements the
    // same C6 and radius.
    struct row {
        i64 z1, z2;
        double c6, r0;
    };
    static constexpr row rows[] = {
        {1, 1, 0.14, 0.91},       {2, 2, 0.08, 0.92},       {3, 3, 1.61, 0.75},       {4, 4, 1.61, 1.28},
        {5, 5, 3.13, 1.35},       {6, 6, 1.75, 1.32},       {7, 7, 1.23, 1.27},       {8, 8, 0.70, 1.22},
        {9, 9, 0.75, 1.17},       {10, 10, 0.63, 1.13},     {11, 11, 5.71, 1.04},     {12, 12, 5.71, 1.24},
        {13, 13, 10.79, 1.49},    {14, 14, 9.23, 1.56},     {15, 15, 7.84, 1.55},     {16, 16, 5.57, 1.53},
        {17, 17, 5.07, 1.49},     {18, 18, 4.61, 1.45},     {19, 19, 10.80, 1.35},    {20, 20, 10.80, 1.34},
        {21, 30, 10.80, 1.42},    {31, 31, 16.99, 1.50},    {32, 32, 17.10, 1.57},    {33, 33, 16.37, 1.60},
        {34, 34, 12.64, 1.61},    {35, 35, 12.47, 1.59},    {36, 36, 12.01, 1.57},    {37, 37, 24.67, 1.48},
        {38, 38, 24.67, 1.46},    {39, 48, 24.67, 1.49},    {49, 49, 37.32, 1.52},    {50, 50, 38.71, 1.64},
        {51, 51, 38.44, 1.71},    {52, 52, 31.74, 1.72},    {53, 53, 31.50, 1.72},    {54, 54, 29.99, 1.71},
        {55, 55, 315.275, 1.638}, {56, 56, 226.994, 1.602}, {57, 57, 176.252, 1.564}, {58, 71, 140.68, 1.594},
        {72, 72, 105.112, 1.625}, {73, 79, 81.24, 1.611},   {80, 80, 57.364, 1.598},  {81, 81, 57.254, 1.805},
        {82, 82, 63.162, 1.767},  {83, 83, 63.54, 1.725},   {84, 84, 55.283, 1.823},  {85, 85, 57.171, 1.810},
        {86, 86, 56.64, 1.749}};
    for (const row& r : rows)
        for (i64 z = r.z1; z <= r.z2; ++z) {
            // Values stay in the table's units, J nm^6 mol^-1 and Angstrom; predsp converts them
            // when it copies them to the atoms.
            t.c6[static_cast<std::size_t>(z)] = r.c6;
            t.r0[static_cast<std::size_t>(z)] = r.r0;
        }
}

// The older set: C6 for H, C, N, O, F, Ne only; R0 of the first ten elements as in the current set.
void load_old(d2_tables& t) {
    d2_tables cur;
    cur.r0.fill(no_radius);
    load_current(cur);
    // Radii beyond Z = 10 are left as the caller filled them. He, Li, Be and B get a radius here
    // but no C6, so predsp warns about them under this set.
    for (std::size_t z = 1; z <= 10; ++z)
        t.r0[z] = cur.r0[z];
    t.c6[1] = 0.16;
    t.c6[6] = 1.65;
    t.c6[7] = 1.11;
    t.c6[8] = 0.70;
    t.c6[9] = 0.57;
    t.c6[10] = 0.45;
}

// s6 by functional number; 0 when the set has no value for it.
double d2_s6(i64 nfun, bool old) {
    // Zero is a sentinel, not a scale: predsp stops the run on it before it looks at a scaling
    // factor from the control file. For example, nfun 5 runs with the current set (1.0) but stops
    // with the older one.
    switch (nfun) {
    case 2:
        return old ? 1.4 : 1.2;
    case 5:
        return old ? 0.0 : 1.0;
    case 6:
        return old ? 0.7 : 0.75;
    case 7:
        return old ? 1.3 : 1.05;
    case 9:
        return old ? 0.0 : 1.05;
    case 14:
        return old ? 0.0 : 0.55;
    case 15:
        return old ? 0.0 : 1.25;
    default:
        return 0.0;
    }
}

const std::string dashes60(60, '-'), dashes62(62, '-');

// Pair quantities shared by the energy, gradient and Hessian loops.
struct d2_pair {
    // delta points from atom k to atom i. w is the damping exponential and h = 1 + w, so 1 / h is
    // the damping function and the pair energy is s * c6ij / (h * r^6).
    double delta[3], r, r0ij, w, h, c6ij;
};

d2_pair make_pair(const double* xyz, const double* r0, const double* c6, i64 i, i64 k, double d, bool old) {
    d2_pair p{};
    double r2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        p.delta[a] = xyz[3 * i + a] - xyz[3 * k + a];
        r2 += p.delta[a] * p.delta[a];
    }
    p.r = std::sqrt(r2);
    // The factor on the radius sum belongs to the parameter set, as does the C6 rule below, so old
    // has to match the tables that filled r0 and c6.
    const double c = old ? 1.22 : 1.1;
    p.r0ij = c * (r0[i] + r0[k]);
    // At r = r0ij this gives w = 1 and h = 2, half the undamped energy. With d = 20, r = 1.5 r0ij
    // gives w = exp(-10), about 4.5e-5, so the damping is almost gone.
    p.w = std::exp(-d * (p.r / p.r0ij - 1.0));
    p.h = 1.0 + p.w;
    if (old) {
        const double sum = c6[i] + c6[k];
        // The test avoids 0/0 when neither atom has a C6. In table units H and C give 2 * 0.16 *
        // 1.65 / 1.81 = 0.292 here; the current set's geometric mean gives sqrt(0.14 * 1.75) =
        // 0.495.
        p.c6ij = sum == 0.0 ? 0.0 : 2.0 * c6[i] * c6[k] / sum;
    } else {
        p.c6ij = std::sqrt(c6[i] * c6[k]);
    }
    return p;
}

// dE/dr / r of the pair, the factor of delta in the gradient.
double radial_over_r(const d2_pair& p, double d, double s) {
    const double r = p.r;
    // Follows from E = s C6 / (h r^6) with dh/dr = -d w / r0ij. Dividing dE/dr by r raises the
    // powers from 6 and 7 to 7 and 8, which lets callers multiply by delta without normalising it.
    return s * p.c6ij * (d * p.w / (p.r0ij * p.h * p.h * std::pow(r, 7)) - 6.0 / (p.h * std::pow(r, 8)));
}

} // namespace

void elem(std::string_view symbol, i64& z) {
    // The element symbols of the periodic table in lower case, except that 99 is kept free ("xx" stands for
    // it, as for 103 to 107) and 102 is "cb"; upper case matches nothing.
    z = 0;
    const std::size_t first = symbol.find_first_not_of(' ');
    if (first == std::string_view::npos) return;
    std::string two(symbol.substr(first, 2));
    // Padding makes a one-letter symbol such as "h" a two-character key, "h ".
    two.resize(2, ' ');
    if (two == "xx") {
        z = 99;
        return;
    }
    if (two == "cb") {
        z = 102;
        return;
    }
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    // Screens the key before the lookup: "H", "Fe" or "c1" leave z at 0, which predsp treats as an
    // unknown element.
    if (!lower(two[0]) || !(lower(two[1]) || two[1] == ' ')) return;
    const i64 n = nuchar(two);
    // 99 is refused here because that number is reserved for "xx" above.
    if (n >= 1 && n <= 101 && n != 99) z = n;
}

bool usedsp(const vcontrol& kw, std::ostream& out) {
    if (kw.disp4.isread) {
        if (kw.disp3.isread)
            out << lstr("WARNING: Found both $dips4 and $disp3")
                << lstr("         ... $disp3 will be ignored ");
        return true;
    }
    return kw.disp3.isread || kw.disp.isset || kw.vdwx.isset || kw.olddisp.isset;
}

bool useolddsp(const vcontrol& kw) {
    // The answer matters only on the D2 route; adddsp asks for it after D4 and D3 have been ruled
    // out.
    if (kw.disp3.isread || kw.disp.isset || kw.vdwx.isset) return false;
    return kw.olddisp.isset;
}

void predsp(const std::vector<std::string>& symbols, i64 natoms, std::vector<double>& r0,
            std::vector<double>& c6, double& d, double& s, i64 ideriv, bool dft, i64 nfun, const vcontrol& kw,
            bool old, std::ostream& out) {
    const auto n = static_cast<std::size_t>(std::max<i64>(natoms, 0));
    r0.assign(n, 0.0);
    c6.assign(n, 0.0);
    d2_tables t;
    t.r0.fill(no_radius);
    if (old) {
        load_old(t);
    } else {
        load_current(t);
    }

    // Leaves before the functional check and the keyword scaling, so neither applies without DFT.
    // With s = 0 the pair terms vanish, and d = 0 makes w = 1 and h = 2; the nonzero radii keep r
    // / r0ij finite.
    if (!dft) {
        for (std::size_t i = 0; i < n; ++i) {
            c6[i] = 1.0;
            r0[i] = 100000.0;
        }
        s = 0.0;
        d = 0.0;
        out << lstr() << lstr(dashes62);
        return;
    }

    d = old ? 23.0 : 20.0;
    const double s6 = d2_s6(nfun, old);
    if (s6 == 0.0) {
        out << lstr(old ? "functional type not implemented" : "functional type not implemented with DFT-D ",
                    nfun);
        quit("abnormal termination in predsp");
    }
    // The minus sign is carried in s from here on: nucdsp multiplies by s as it stands, so a
    // negative s lowers the energy. Printing negates it again.
    s = -s6;

    out << lstr() << lstr(dashes60) << lstr("DFT-D (empirical dispersive energy correction) switched on")
        << lstr("S. Grimme, J. Comput. Chem. 25 (2004) 1463") << lstr(" new parameters and C6ij from:")
        << lstr("S. Grimme, J. Comput. Chem. 27 (2006) 1787") << lstr(" ")
        << fstr("(1x,a29,i12)", "flag (0th, 1st or 2nd deriv.)", ideriv)
        << lstr(old ? "old parameters used (C6ij=2*(C6i*C6j)/(C6i+C6j))"
                    : "new parameters used (C6ij=sqrt(C6i*C6j))")
        << lstr(" ");

    std::vector<i64> zs(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        i64 z = 0;
        elem(pad_to(symbols[i], 8), z);
        zs[i] = z;
        // An element outside the tables (also a symbol the element table lacks) has no C6 and no radius.
        const bool known = z >= 1 && z <= d2_table_size;
        // An unknown element does not stop the run. Its zero C6 makes c6ij zero under both
        // combination rules, so the atom drops out of the sum after the warning.
        const double c6z = known ? t.c6[static_cast<std::size_t>(z)] : 0.0;
        const double r0z = known ? t.r0[static_cast<std::size_t>(z)] : no_radius;
        if (z != 1 && c6z == 0.0) out << lstr("Warning: atom type not implemented:", z, "  C6 is zero !");
        // For carbon in the current set, 1.75 becomes about 30.35 hartree bohr^6 and the radius
        // 1.32 Angstrom about 2.494 bohr.
        c6[i] = c6z / c6_j_nm6_per_mol;
        r0[i] = r0z / bohr_angstrom;
    }

    // A value read from a keyword replaces the functional's s6 but leaves d alone. If several
    // keywords carry one, the last in this order wins. The range check runs on the positive
    // number, before the sign is turned.
    for (const type_keyword::lrkeyword* k : {&kw.disp, &kw.vdwx, &kw.olddisp}) {
        double v = 0.0;
        bool isread = false, isset = false;
        type_keyword::get_lrkeyword(*k, v, isread, isset);
        if (isread) {
            s = -d2_s6_scaling.checked(v, "", std::string(trim_right(k->key)) + " in the control file");
            out << lstr() << lstr("* User-defined scaling parameter !!");
        }
    }

    out << lstr() << fstr("(1x,a32,f12.3)", "global scaling parameter (s6)   ", -s)
        << fstr("(1x,a32,f12.3)", "exponent of damping function (d)", d) << lstr(" ")
        << lstr(" atomic number, C_6 coefficients and vdW radii (atomic units)");
    for (std::size_t i = 0; i < n; ++i) {
        bool seen = false;
        // Prints one line per distinct atomic number, at its first atom; symbols that elem does
        // not know share the number 0 and so one line.
        for (std::size_t j = 0; j < i && !seen; ++j)
            seen = zs[j] == zs[i];
        if (!seen) out << fstr("(2x,i4,2x,f14.7,2x,f14.7)", zs[i], c6[i], r0[i]);
    }
    out << lstr() << lstr(dashes62);
}

void nucdsp(const double* xyz, const double* charge, const double* r0, const double* c6, i64 natoms,
            i64 ideriv, double d, double s, double& energy, double* grad, double* hess, bool old,
            std::ostream& out) {
    if (ideriv < 0 || ideriv > 2) quit("abnormal termination in nucdsp");
    if (ideriv == 0) energy = 0.0;
    if (ideriv == 1) {
        energy = 0.0;
        for (i64 i = 0; i < 3 * natoms; ++i)
            grad[i] = 0.0;
    }
    if (ideriv == 2) out << lstr("I compute the hessian only");
    // Comes after the resets, so a single atom still returns zero energy and gradient for orders 0
    // and 1.
    if (natoms < 2) return;

    auto has_nucleus = [&](i64 i) { return static_cast<i64>(charge[i]) != 0; };
    for (i64 i = 0; i < natoms; ++i) {
        if (!has_nucleus(i)) continue;
        // Runs over both orders of a pair: the gradient of atom i is collected here, and that of
        // atom k when the roles swap and delta changes sign. The energy is therefore counted only
        // for k < i.
        for (i64 k = 0; k < natoms; ++k) {
            if (k == i || !has_nucleus(k)) continue;
            const d2_pair p = make_pair(xyz, r0, c6, i, k, d, old);
            if (ideriv == 1) {
                const double f = radial_over_r(p, d, s);
                for (int a = 0; a < 3; ++a)
                    grad[3 * i + a] += p.delta[a] * f;
            }
            if (k < i) energy += s * p.c6ij / (p.h * std::pow(p.r, 6));
        }
    }
    if (ideriv != 2) return;

    // Block (i, k) of i > k is d2E/dx_i dx_k = -(g'/r delta_a delta_b + g delta_ab) with g = E'(r)/r;
    // the diagonal blocks are minus the sum of their row's off-diagonal blocks (translations leave the
    // energy unchanged), which makes the Hessian the exact derivative of the gradient.
    auto block = [&](i64 i, i64 k) { return hess + 9 * (i * (i + 1) / 2) + 9 * k; };
    for (i64 i = 0; i < natoms; ++i) {
        if (!has_nucleus(i)) continue;
        for (i64 k = 0; k < i; ++k) {
            if (!has_nucleus(k)) continue;
            const d2_pair p = make_pair(xyz, r0, c6, i, k, d, old);
            const double r = p.r, r0ij = p.r0ij, w = p.w, h = p.h;
            // This is -g'/r. The 13 joins 7 from differentiating r^-7 in the first term of g and 6
            // from differentiating 1/h in the second.
            const double prod =
                s * p.c6ij *
                (-48.0 / (h * std::pow(r, 10)) + 13.0 * d * w / (r0ij * h * h * std::pow(r, 9)) +
                 d * d * w / (r0ij * r0ij * h * h * std::pow(r, 8)) -
                 2.0 * d * d * w * w / (r0ij * r0ij * h * h * h * std::pow(r, 8)));
            const double g = radial_over_r(p, d, s);
            // With zero-based indices, block (2, 1) is number 3 + 1 = 4 and starts at element 36.
            // Keeping k < i stays inside the packed lower triangle.
            double* bik = block(i, k);
            double* bii = block(i, i);
            double* bkk = block(k, k);
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const double v = prod * p.delta[a] * p.delta[b] - (a == b ? g : 0.0);
                    // The blocks are added to, not set, so the caller must pass hess either zeroed
                    // or holding other contributions to keep.
                    bik[3 * a + b] += v;
                    bii[3 * a + b] -= v;
                    bkk[3 * a + b] -= v;
                }
        }
    }
}

namespace {

struct refusing_dftd3 final : dftd3_backend {
    void dftd3(i64, const double*, const double*, const std::vector<std::string>&, const std::string&,
               double&, double*, double*, const std::string&, bool, const double*, const mpiparam&) override {
        refuse();
    }
    bool available() const override { return false; }
    [[noreturn]] void refuse() const override {
        quit("DFT-D3 dispersion ($disp3) needs the dftd3 library, which is not part of this build");
    }
};

} // namespace

dftd3_backend& shipped_dftd3() {
    // One shared object, created at the first call and kept until the program ends, so the
    // returned reference stays valid.
    static refusing_dftd3 b;
    return b;
}

void refuse_missing_dispersion_library(const vcontrol& kw, std::ostream& out,
                                       const dispersion_libraries& libs) {
    const dftd4_backend& d4 = libs.d4 != nullptr ? *libs.d4 : shipped_dftd4();
    const dftd3_backend& d3 = libs.d3 != nullptr ? *libs.d3 : shipped_dftd3();
    // Follows the same precedence as adddsp, so an unavailable D3 does not stop a run that will
    // use D4. The D2 route needs no library and passes through.
    if (kw.disp4.isread) {
        if (!d4.available()) {
            // Called only for its warning about both keywords; the result is not needed.
            usedsp(kw, out);
            d4.refuse();
        }
    } else if (kw.disp3.isread && !d3.available()) {
        d3.refuse();
    }
}

void adddsp(double& enuc, const double* xyz, const double* charge, const std::vector<std::string>& symbols,
            i64 natoms, const vcontrol& kw, const std::string& control, const mpiparam& mpinodes,
            double& edisp, i64 nfun, bool dft, std::ostream& out, const dispersion_libraries& libs) {
    edisp = 0.0;
    const auto n = static_cast<std::size_t>(std::max<i64>(natoms, 0));
    if (kw.disp4.isread || kw.disp3.isread) {
        // the gradient and cell derivative a library may compute are not used here
        std::vector<double> grad(3 * n, 0.0);
        double celldev[9] = {}, cell[9] = {};
        if (kw.disp4.isread) {
            d4_calculation(natoms, xyz, charge, symbols, kw.disp4.value, edisp, grad.data(), celldev, control,
                           false, cell, mpinodes, out, libs.d4 != nullptr ? *libs.d4 : shipped_dftd4(),
                           libs.usexcfun);
        } else {
            dftd3_backend& d3 = libs.d3 != nullptr ? *libs.d3 : shipped_dftd3();
            d3.dftd3(natoms, xyz, charge, symbols, kw.disp3.value, edisp, grad.data(), celldev, control,
                     false, cell, mpinodes);
        }
    } else {
        const bool old = useolddsp(kw);
        std::vector<double> r0, c6;
        double d = 0.0, s = 0.0;
        // Order 0 asks for the energy alone, which is why nucdsp can be given null for the
        // gradient and the Hessian below.
        predsp(symbols, natoms, r0, c6, d, s, 0, dft, nfun, kw, old, out);
        nucdsp(xyz, charge, r0.data(), c6.data(), natoms, 0, d, s, edisp, nullptr, nullptr, old, out);
    }
    out << fstr("(1x,a,f17.9)", "nuclear repulsion energy                  = ", enuc)
        << fstr("(1x,a,f17.9)", "empirical dispersive energy correction    = ", edisp)
        << fstr("(1x,a,f17.9,/)", "nuclear repulsion + dispersion correction = ", enuc + edisp);
    // Added after printing, so the first line above shows the bare repulsion. A second call with
    // the same enuc would count the correction twice.
    enuc += edisp;
}

} // namespace qx
