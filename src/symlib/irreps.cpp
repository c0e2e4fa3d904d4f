// Real irreducible representations of the point group: labels, generator matrices, the matrices and
// characters of all operations, and the character-table printout.
#include "symlib/point_group.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace qx {

using i64 = std::int64_t;

// Counts the real irreps for a Schoenflies symbol given as family, axis order and suffix, a pair
// of complex conjugate ones counting as a single e. defrep uses the result both as getrep's
// capacity and as a check on the number of labels. nsym stays -1 for a combination no case
// accepts, which ends in the stop below.
void getnsym(char family, i64 naxis, char suffix, i64& nsym, std::ostream& out) {
    const i64 n = naxis;
    nsym = -1;
    // Shared by Cnv and Dn: four one-dimensional irreps for even n, two for odd n, and the e
    // irreps on top. n = 6 gives 6, n = 3 gives 3.
    auto cv = [&] { return n % 2 == 0 ? n / 2 + 3 : (n - 1) / 2 + 2; };
    switch (family) {
    case 'c':
        if (suffix == 's')
            nsym = 2;
        else if (suffix == ' ')
            nsym = n % 2 == 0 ? n / 2 + 1 : (n - 1) / 2 + 1;
        else if (suffix == 'v')
            nsym = cv();
        else if (suffix == 'h')
            nsym = n % 2 == 0 ? n + 2 : n + 1;
        break;
    case 'd':
        if (suffix == ' ')
            nsym = cv();
        else if (suffix == 'd')
            nsym = n + 3;
        else if (suffix == 'h')
            nsym = n % 2 == 0 ? n + 6 : n + 3;
        break;
    case 's':
        // Apart from n = 1, an odd axis leaves nsym at -1 and is refused.
        if (suffix == ' ') {
            if (n == 1)
                nsym = 2;
            else if (n % 2 == 0)
                nsym = n / 2 + 1;
        }
        break;
    case 't':
        if (suffix == ' ')
            nsym = 3;
        else if (suffix == 'd')
            nsym = 5;
        else if (suffix == 'h')
            nsym = 6;
        break;
    case 'o':
    case 'i':
        if (suffix == ' ')
            nsym = 5;
        else if (suffix == 'h' || suffix == 'v')
            nsym = 10;
        break;
    default:
        break;
    }
    // Overrides a count computed from a meaningless axis order. The cubic and icosahedral families
    // do not use the axis, so they are exempt.
    if (n < 1 && (family == 'c' || family == 'd' || family == 's')) nsym = -1;
    if (nsym < 1) {
        out << lstr(std::string(1, family), std::string(1, suffix), naxis);
        quit(" INVALID SCHOENFLIES SYMBOL (nsym)! ");
    }
}

namespace {

std::string elabel(i64 h) {
    std::string s(1, 'e');
    s.append(std::to_string(h));
    return s;
}

// Labels of the plain patterns.
std::vector<std::string> pattern_cn(i64 n) {
    std::vector<std::string> l{"a"};
    if (n % 2 == 0) l.push_back("b");
    // Number of e irreps: n = 3 and 4 have one, 5 and 6 have two. A sole one is written "e"
    // without a digit, which eindex reads as 1.
    const i64 ne = n % 2 == 0 ? (n - 2) / 2 : (n - 1) / 2;
    if (ne == 1 && (n == 3 || n == 4))
        l.push_back("e");
    else
        for (i64 h = 1; h <= ne; ++h)
            l.push_back(elabel(h));
    return l;
}

// Labels for Cnv, also used for Dn with n other than 2 and, with 2n in place of n, for Dnd with
// even n. repgen reads the digit 2 as a sign change under the second generator.
std::vector<std::string> pattern_cnv(i64 n) {
    std::vector<std::string> l{"a1", "a2"};
    if (n % 2 == 0) {
        l.push_back("b1");
        l.push_back("b2");
    }
    const i64 ne = n % 2 == 0 ? (n - 2) / 2 : (n - 1) / 2;
    if (ne == 1 && (n == 3 || n == 4))
        l.push_back("e");
    else
        for (i64 h = 1; h <= ne; ++h)
            l.push_back(elabel(h));
    return l;
}

std::vector<std::string> pattern_dn(i64 n) {
    // D2 has three equivalent twofold axes, so its b irreps are numbered 1 to 3; repgen treats
    // these labels separately through d2.
    if (n == 2) return {"a", "b1", "b2", "b3"};
    return pattern_cnv(n);
}

// Copies the labels behind themselves with the two marks at the first free place of characters 2..4.
std::vector<std::string> doubled(const std::vector<std::string>& l, char m1, char m2) {
    std::vector<std::string> out;
    // All labels with the first mark come before those with the second. This keeps the totally
    // symmetric irrep at index 0, which repgen relies on.
    for (int half = 0; half < 2; ++half)
        for (const auto& s : l) {
            std::string t = pad_to(s, 4);
            // Starts at the last character, which is used when 2 to 4 hold no blank. "a" becomes
            // "ag", "a1" becomes "a1g" and "e10" becomes "e10g", each padded to 4.
            std::size_t pos = 3;
            for (std::size_t c = 1; c <= 3; ++c)
                if (t[c] == ' ') {
                    pos = c;
                    break;
                }
            t[pos] = half == 0 ? m1 : m2;
            out.push_back(t);
        }
    return out;
}

// Only the first character decides. A leading g means dimension 4, whereas the g that marks parity
// stands further back and has no influence.
i64 dim_of(const std::string& lab) {
    switch (lab[0]) {
    case 'e':
        return 2;
    case 't':
        return 3;
    case 'g':
        return 4;
    case 'h':
        return 5;
    default:
        return 1;
    }
}

// The e index of a label: the digits after the e, 1 when there are none.
i64 eindex(const std::string& lab) {
    i64 h = 0;
    // At most two digits are read, and a mark ends the number: "e10g" gives 10, "e2u" gives 2.
    for (std::size_t c = 1; c < lab.size() && c < 3 && std::isdigit(static_cast<unsigned char>(lab[c])); ++c)
        h = 10 * h + (lab[c] - '0');
    return h == 0 ? 1 : h;
}

bool has(const std::string& lab, char c) {
    return lab.find(c) != std::string::npos;
}

// Column-major, so m[1] is the lower left element: a counterclockwise rotation by phi acting on
// column vectors.
void rot2(double* m, double phi) {
    m[0] = std::cos(phi);
    m[1] = std::sin(phi);
    m[2] = -std::sin(phi);
    m[3] = std::cos(phi);
}

// v must hold d values; everything off the diagonal is cleared first.
void diagm(double* m, i64 d, std::initializer_list<double> v) {
    std::fill(m, m + d * d, 0.0);
    i64 k = 0;
    for (double x : v)
        m[k * d + k] = x, ++k;
}

// Stores a matrix given row by row into column-major storage.
void rows_to(double* m, i64 d, std::initializer_list<double> rows) {
    i64 k = 0;
    for (double x : rows) {
        // Value k belongs to row k / d and column k % d. For d = 3 the sixth value, k = 5, is row
        // 1, column 2 counted from 0, and goes to m[7].
        const i64 r = k / d, c = k % d;
        m[c * d + r] = x;
        ++k;
    }
}

// Fixed matrices of the first two icosahedral generators for t2 (letter '2'), g and h (the
// remaining case). repgen copies t1 from the generators themselves, so these tables must describe
// the same two operations in the same order.
void icosa_fixed(double* m, char letter, int gen) {
    const double c1 = 0.309016994374947, s1 = 0.951056516295154, c2 = 0.809016994374947,
                 s2 = 0.587785252292473;
    // The first generator is block diagonal here: single ones and two-by-two rotation blocks.
    if (gen == 1) {
        if (letter == '2')
            rows_to(m, 3, {1, 0, 0, 0, -c2, s2, 0, -s2, -c2});
        else if (letter == 'g')
            rows_to(m, 4, {c1, -s1, 0, 0, s1, c1, 0, 0, 0, 0, -c2, s2, 0, 0, -s2, -c2});
        else
            rows_to(m, 5,
                    {1, 0, 0, 0, 0, 0, c1, -s1, 0, 0, 0, s1, c1, 0, 0, 0, 0, 0, -c2, s2, 0, 0, 0, -s2, -c2});
    } else {
        // The second generator mixes the blocks of the first, so its matrices are full. They are
        // tied to the basis chosen above; changing the basis of one table means transforming the
        // other as well.
        if (letter == '2')
            rows_to(m, 3,
                    {-0.447213595499958, 0.276393202250021, -0.850650808352040, 0.276393202250021,
                     0.947213595499958, 0.162459848116453, 0.850650808352040, -0.162459848116453, -0.5});
        else if (letter == 'g')
            rows_to(m, 4,
                    {0.585410196624969, 0.425325404176020, 0.670820393249937, -0.162459848116453,
                     -0.425325404176020, -0.309016994374947, 0.688190960235587, 0.5, 0.670820393249937,
                     -0.688190960235587, -0.085410196624968, 0.262865556059567, 0.162459848116453, 0.5,
                     -0.262865556059567, 0.809016994374947});
        else
            rows_to(m, 5,
                    {-0.2,
                     0.560503415377629,
                     0.407229568364102,
                     0.658911282837066,
                     0.214093253863854,
                     0.560503415377629,
                     0.547213595499958,
                     0.072654252800536,
                     -0.470228201833979,
                     0.4,
                     -0.407229568364102,
                     -0.072654252800536,
                     -0.5,
                     0,
                     0.760845213036123,
                     -0.658911282837066,
                     0.470228201833979,
                     0,
                     -0.5,
                     -0.307768353717525,
                     0.214093253863854,
                     0.4,
                     -0.760845213036123,
                     0.307768353717525,
                     -0.347213595499958});
    }
}

// Matrices of the generators in every irrep; genrep holds nrepsq values per generator.
void repgen(char family, i64& naxis, char suffix, const double* gen, i64 ngen, i64 nrepsq, i64 nsym,
            const std::vector<std::string>& irlab, const std::vector<i64>& irdim,
            std::vector<double>& genrep) {
    const double twopi = 2.0 * std::numbers::pi;
    // Room for at least three generators, zero filled, even when ngen is smaller.
    genrep.assign(static_cast<std::size_t>(nrepsq * std::max<i64>(ngen, 3)), 0.0);
    const i64 n = naxis;
    // In Sn and Dnd the first generator is a rotation combined with a reflection, so its sign and
    // angle follow other rules than a proper rotation.
    const bool improper_first = family == 's' || (family == 'd' && suffix == 'd');
    // Order of that improper axis: n for Sn, 2n for Dnd.
    const i64 m = family == 's' ? n : 2 * n;
    const bool d2 = family == 'd' && n == 2 && (suffix == ' ' || suffix == 'h');
    // Written back to the caller: defrep's group leaves with naxis 6 for D3d. getnsym and getrep
    // expect the original order and so have to run before this. The formulas below keep using the
    // copy n.
    if (family == 'd' && suffix == 'd') naxis = 2 * n;
    for (i64 g = 1; g <= ngen; ++g) {
        // Each generator has a block of nrepsq values with the irreps' matrices one after the
        // other, in label order; defrep steps through it with goff in the same way.
        i64 off = (g - 1) * nrepsq;
        for (i64 i = 0; i < nsym; ++i) {
            const std::string& lab = irlab[static_cast<std::size_t>(i)];
            const i64 d = irdim[static_cast<std::size_t>(i)];
            double* M = genrep.data() + off;
            off += d * d;
            std::fill(M, M + d * d, 0.0);
            // The first label is the totally symmetric irrep, which is 1 for each generator.
            if (i == 0) {
                for (i64 k = 0; k < d; ++k)
                    M[k * d + k] = 1.0;
                continue;
            }
            const char l0 = lab[0];
            const i64 h = eindex(lab);
            // Looks at characters 2 and 3, enough for a one-dimensional label such as "au" or
            // "a1u". Two-dimensional labels may carry the mark later, as in "e10u", and are tested
            // with has instead.
            const bool lu = lab.size() > 2 && (lab[1] == 'u' || lab[2] == 'u');
            if (family == 'c' || family == 'd' || family == 's') {
                // which kind of generator is g?
                enum { first, c2x, mirror_v, mirror_h } kind = first;
                // The generator's number fixes its kind: first the main axis, then for the d
                // family a twofold axis across it, for Cnv a vertical mirror; what remains is the
                // horizontal mirror.
                if (g == 1)
                    kind = first;
                else if (family == 'd' && g == 2)
                    kind = c2x;
                else if (family == 'c' && suffix == 'v')
                    kind = mirror_v;
                else
                    kind = mirror_h;
                if (kind == first && !improper_first) {
                    // b changes sign under the main rotation and a does not. In D2 and D2h the
                    // label b1 is the exception: it stays at 1, and b2 and b3 change sign.
                    if (d == 1)
                        M[0] = (l0 == 'b' && !(d2 && lab[1] == '1')) ? -1.0 : 1.0;
                    else
                        rot2(M, static_cast<double>(h) * twopi / static_cast<double>(n));
                } else if (kind == first) {
                    // If half the order is odd, the group contains the inversion and the e labels
                    // carry g or u; the angle is then counted in steps of the half order.
                    // Otherwise the full order applies, so S4 with h = 1 turns by 90 degrees.
                    const i64 q = (m / 2) % 2 == 1 ? m / 2 : m;
                    if (d == 1)
                        M[0] = l0 == 'b' ? -1.0 : (lu ? -1.0 : 1.0);
                    else {
                        // A u label lies half a step lower. In S6, q is 3: eg turns by 120 degrees
                        // and eu by 0.5 * 120 = 60 degrees, which is the negative of a rotation by
                        // 240.
                        const double hp =
                            has(lab, 'u') ? static_cast<double>(h) - 0.5 : static_cast<double>(h);
                        rot2(M, hp * twopi / static_cast<double>(q));
                    }
                } else if (kind == c2x) {
                    // a2 and b2 change sign under the twofold cross axis. In D2 and D2h both b1
                    // and b2 do, leaving b3 at 1.
                    if (d == 1)
                        M[0] = (lab[1] == '2' || (d2 && lab[0] == 'b' && lab[1] == '1')) ? -1.0 : 1.0;
                    else {
                        // f takes the same sign as gg for the horizontal mirror below, so the
                        // product of the two generators is diag(1, -1) in every e irrep of Dnh.
                        // Keep both conditions alike when changing either.
                        double f = 1.0;
                        if (suffix == 'h') {
                            if (has(lab, '"')) f = -1.0;
                            if (n % 2 == 0 &&
                                ((h % 2 == 1 && has(lab, 'g')) || (h % 2 == 0 && has(lab, 'u'))))
                                f = -1.0;
                        }
                        diagm(M, 2, {f, -f});
                    }
                } else if (kind == mirror_v) {
                    // a2 and b2 change sign under the vertical mirror. An e irrep keeps one
                    // component and flips the other, giving character 0.
                    if (d == 1)
                        M[0] = lab[1] == '2' ? -1.0 : 1.0;
                    else
                        diagm(M, 2, {1.0, -1.0});
                } else {
                    if (d == 1) {
                        double v = 1.0;
                        // For D2h the signs are listed by label, because the b digits follow the
                        // three axes and not the rule for larger n. Trimming is needed since
                        // labels are stored with blanks up to 4 characters.
                        if (d2) {
                            const std::string t = std::string(trim_right(lab));
                            v = (t == "ag" || t == "b1g" || t == "b2u" || t == "b3u") ? 1.0 : -1.0;
                        } else if (has(lab, '"'))
                            v = -1.0;
                        else if (n % 2 == 0 && n % 4 == 0 && has(lab, 'u'))
                            v = -1.0;
                        else if (n % 2 == 0 && n % 4 == 2 &&
                                 ((l0 == 'b' && has(lab, 'g')) || (l0 == 'a' && has(lab, 'u'))))
                            v = -1.0;
                        M[0] = v;
                    } else {
                        double gg = 1.0;
                        if (has(lab, '"')) gg = -1.0;
                        // The half turn acts on e irrep h as 1 for even h and -1 for odd h; u
                        // reverses it. So e1g and e2u get -1, e2g and e1u get 1.
                        if (n % 2 == 0 && ((h % 2 == 1 && has(lab, 'g')) || (h % 2 == 0 && has(lab, 'u'))))
                            gg = -1.0;
                        diagm(M, 2, {gg, gg});
                    }
                }
            } else if (family == 't' || family == 'o') {
                // The generators' own 3 x 3 matrices, nine values each, serve as matrices of the
                // three-dimensional irreps.
                const double* G = gen + 9 * (g - 1);
                if (g == 1) {
                    if (d == 1)
                        M[0] = (l0 == 'a' && lab[1] == '2') ? -1.0 : 1.0;
                    else if (d == 2) {
                        // In O, Oh and Td the first generator splits the e pair into 1 and -1; in
                        // T and Th it leaves both components alone.
                        if (family == 'o' || suffix == 'd')
                            diagm(M, 2, {1.0, -1.0});
                        else
                            diagm(M, 2, {1.0, 1.0});
                    } else {
                        // The coordinates themselves transform as t2 in Td but as t1 in O. The
                        // partner irrep takes the negated matrix in either case.
                        bool neg = (family == 't' && suffix == 'd' && lab[1] == '1') ||
                                   (family == 'o' && lab[1] == '2');
                        for (int k = 0; k < 9; ++k)
                            M[k] = neg ? -G[k] : G[k];
                    }
                } else if (g == 2) {
                    if (d == 1)
                        M[0] = 1.0;
                    else if (d == 2) {
                        // A turn by 120 degrees in the layout of rot2, so applying it three times
                        // gives the unit matrix. The three-dimensional irreps copy the generator
                        // without a sign.
                        const double r3 = 0.8660254037844386;
                        M[0] = -0.5;
                        M[1] = r3;
                        M[2] = -r3;
                        M[3] = -0.5;
                    } else
                        std::copy(G, G + 9, M);
                } else {
                    // The third generator, present with suffix h, is a mirror. One- and
                    // two-dimensional irreps only see the parity; for t1u the diagonal is 1, 1,
                    // -1, the mirror acting on coordinates.
                    const double dd = lu ? -1.0 : 1.0;
                    if (d == 1)
                        M[0] = dd;
                    else if (d == 2)
                        diagm(M, 2, {dd, dd});
                    else
                        diagm(M, 3, {-dd, -dd, dd});
                }
            } else { // icosahedral
                const double* G = gen + 9 * (g - 1);
                if (g <= 2) {
                    if (d == 1)
                        M[0] = 1.0;
                    else if (l0 == 't' && lab[1] == '1')
                        std::copy(G, G + 9, M);
                    else
                        icosa_fixed(M, l0 == 't' ? '2' : l0, static_cast<int>(g));
                } else {
                    // The mirror equals the inversion times a half turn: s is the parity, and the
                    // diagonals are the half turn in each basis. Traces for g labels are -1, -1, 0
                    // and 1 for t1, t2, g and h. Where the signs stand depends on the bases of the
                    // two fixed generators, so they cannot be reordered freely.
                    const double s = has(lab, 'u') ? -1.0 : 1.0;
                    if (d == 1)
                        M[0] = s;
                    else if (l0 == 't' && lab[1] == '1')
                        diagm(M, 3, {-s, s, -s});
                    else if (l0 == 't')
                        diagm(M, 3, {-s, -s, s});
                    else if (l0 == 'g')
                        diagm(M, 4, {-s, s, -s, s});
                    else
                        diagm(M, 5, {s, s, -s, -s, s});
                }
            }
        }
    }
}

} // namespace

// Builds the labels from an unmarked pattern, doubled when the group has an inversion or
// horizontal mirror to tell halves apart, and derives dimensions and block sizes from them. irlab
// and irdim are replaced, not extended. The order of the labels fixes the irrep numbering
// everywhere else in the group.
void getrep(char family, i64 naxis, char suffix, i64& nsym, std::vector<std::string>& irlab,
            std::vector<i64>& irdim, i64 capacity, i64& nrepsq, i64& nrepdim, i64 silent, std::ostream& out) {
    const i64 n = naxis;
    std::vector<std::string> base;
    // Zero marks mean that the pattern is used as it is.
    char m1 = 0, m2 = 0;
    auto too_many = [&](i64 need) {
        if (need > capacity) {
            out << lstr() << lstr(" more than ", capacity, " representations ")
                << lstr(" increase parameter max17 to ", need) << lstr();
            quit("fatal error in getrep.");
        }
    };
    switch (family) {
    case 's':
        // With n / 2 odd, as in S2 and S6, the group contains the inversion: the labels are those
        // of C(n/2) doubled with g and u. S4 and S8 lack it and use the Cn pattern. n = 1 gives ag
        // and au.
        if (n % 4 == 2 || n == 1) {
            base = pattern_cn(std::max<i64>(n / 2, 1));
            m1 = 'g', m2 = 'u';
        } else
            base = pattern_cn(n);
        break;
    case 'c':
        if (suffix == 'h') {
            base = pattern_cn(n);
            // An odd axis with a horizontal mirror has no inversion, so the halves are told apart
            // by the mirror, with ' and ", not by g and u.
            if (n % 2 == 1)
                m1 = '\'', m2 = '"';
            else
                m1 = 'g', m2 = 'u';
        } else if (suffix == 'v')
            base = pattern_cnv(n);
        else if (suffix == 's') {
            base = pattern_cn(1);
            m1 = '\'', m2 = '"';
        } else
            base = pattern_cn(n);
        break;
    case 'd':
        if (suffix == 'h') {
            base = pattern_dn(n);
            if (n % 2 == 1)
                m1 = '\'', m2 = '"';
            else
                m1 = 'g', m2 = 'u';
        } else if (suffix == 'd') {
            // Dnd contains the inversion only for odd n. For even n its labels follow Cnv with the
            // doubled axis: D2d gets a1, a2, b1, b2, e.
            if (n % 2 == 1) {
                base = pattern_dn(n);
                m1 = 'g', m2 = 'u';
            } else
                base = pattern_cnv(2 * n);
        } else
            base = pattern_dn(n);
        break;
    case 't':
        base = suffix == 'd' ? std::vector<std::string>{"a1", "a2", "e", "t1", "t2"}
                             : std::vector<std::string>{"a", "e", "t"};
        if (suffix == 'h') m1 = 'g', m2 = 'u';
        break;
    case 'o':
        base = {"a1", "a2", "e", "t1", "t2"};
        if (suffix == 'h') m1 = 'g', m2 = 'u';
        break;
    case 'i':
        base = {"a", "t1", "t2", "g", "h"};
        if (suffix == 'h' || suffix == 'v') m1 = 'g', m2 = 'u';
        break;
    default:
        quit(" INVALID SCHOENFLIES SYMBOL (nsym)! ");
    }
    too_many(static_cast<i64>(base.size()));
    if (m1 != 0) {
        // Tested again at twice the length before the doubling, so the stop names the number that
        // is really needed.
        too_many(2 * static_cast<i64>(base.size()));
        base = doubled(base, m1, m2);
    }
    irlab.clear();
    irdim.clear();
    for (const auto& s : base) {
        irlab.push_back(pad_to(s, 4));
        irdim.push_back(dim_of(s));
    }
    nsym = static_cast<i64>(irlab.size());
    if (silent != 1) {
        std::vector<fitem> items;
        // The short form puts count and labels on one line: I1 takes one digit and the format has
        // room for 8 labels. Longer lists print the count first, then 15 labels a line.
        if (nsym <= 8) {
            items.emplace_back(nsym);
            for (const auto& s : irlab)
                items.emplace_back(s);
            std::string text;
            fortran_format::cached("(/,' there are ',I1,' real representations :  ',8(1X,A4))")
                .write(text, items);
            out << text;
        } else {
            out << fstr("(/,' there are ',I2,' real representations :')", nsym);
            for (const auto& s : irlab)
                items.emplace_back(s);
            std::string text;
            fortran_format::cached("(15(1X,A4))").write(text, items);
            out << text;
        }
    }
    nrepsq = nrepdim = 0;
    for (i64 d : irdim) {
        // nrepdim sums the dimensions and nrepsq their squares. C3v with a1, a2, e gives 4 and 6.
        nrepdim += d;
        nrepsq += d * d;
    }
}

// Level 1 prints the characters, level 3 adds the first rows, and below 1 nothing appears. Both
// arrays are read with the operation running fastest, the way defrep stores them.
void repout(i64 nsym, const i64* irdim, const std::vector<std::string>& irlab, i64 ntrans, i64 level,
            const double* chars, const double* reprow, std::ostream& out) {
    if (level < 1) return;
    auto block_rows = [&](auto&& row_values) {
        // Operations are printed 12 to a block, matching the formats; 16 operations give the
        // blocks 1 to 12 and 13 to 16.
        for (i64 k0 = 1; k0 <= ntrans; k0 += 12) {
            const i64 k1 = std::min(ntrans, k0 + 11);
            std::vector<fitem> hdr;
            for (i64 k = k0; k <= k1; ++k)
                hdr.emplace_back(k);
            std::string text;
            fortran_format::cached("(4X,12I6)").write(text, hdr);
            out << text;
            row_values(k0, k1);
        }
    };
    out << fstr("(/,' character table of real representations :',/)");
    block_rows([&](i64 k0, i64 k1) {
        for (i64 i = 1; i <= nsym; ++i) {
            std::vector<fitem> it{fitem(irlab[static_cast<std::size_t>(i - 1)])};
            for (i64 k = k0; k <= k1; ++k)
                it.emplace_back(chars[(i - 1) * ntrans + k - 1]);
            std::string text;
            fortran_format::cached("(1X,A4,12(1X,F5.2))").write(text, it);
            out << text;
        }
    });
    if (level < 3) return;
    out << fstr("(/,' first row of all real representation matrices :',/)");
    block_rows([&](i64 k0, i64 k1) {
        // Counts matrix columns across the irreps and restarts in each block, since a block lists
        // all irreps again for other operations.
        i64 col = 0;
        for (i64 i = 1; i <= nsym; ++i)
            for (i64 m = 1; m <= irdim[i - 1]; ++m, ++col) {
                std::vector<fitem> it{fitem(irlab[static_cast<std::size_t>(i - 1)])};
                for (i64 k = k0; k <= k1; ++k)
                    it.emplace_back(reprow[col * ntrans + k - 1]);
                std::string text;
                fortran_format::cached("(1X,A4,12(1X,F5.2))").write(text, it);
                out << text;
            }
    });
}

// Fills the irrep part of the group: labels, generator matrices, then the matrices of all
// operations by multiplying along the stored factors. The generators, ntrans, ifac1 and ifac2 must
// be in place beforehand. The label count is checked before anything is sized by it.
void defrep(point_group& grp, i64 iprint, i64 silent, std::ostream& out) {
    i64 expected = 0;
    getnsym(grp.family, grp.naxis, grp.suffix, expected, out);
    grp.irlab.clear();
    grp.irdim.clear();
    i64 nsym = 0;
    getrep(grp.family, grp.naxis, grp.suffix, nsym, grp.irlab, grp.irdim, expected, grp.nrepsq, grp.nrepdim,
           silent, out);
    if (nsym != expected) quit("nsym inconstent!");
    grp.nsym = nsym;
    std::vector<double> genrep;
    repgen(grp.family, grp.naxis, grp.suffix, grp.gen.data(), grp.ngen, grp.nrepsq, nsym, grp.irlab,
           grp.irdim, genrep);
    const i64 nt = grp.ntrans;
    grp.chars.assign(static_cast<std::size_t>(nt * nsym), 0.0);
    grp.repmat.assign(static_cast<std::size_t>(nt * grp.nrepsq), 0.0);
    grp.reprow.assign(static_cast<std::size_t>(nt * grp.nrepdim), 0.0);
    // full matrices, irrep-major: for irrep i and operation k the d x d matrix
    std::vector<double> full(static_cast<std::size_t>(nt * grp.nrepsq), 0.0);
    i64 sqoff = 0; // offset of irrep i's matrices in full: nt * (sum of d^2 before)
    i64 goff = 0;  // offset of irrep i in a generator block
    for (i64 i = 0; i < nsym; ++i) {
        const i64 d = grp.irdim[static_cast<std::size_t>(i)];
        auto D = [&](i64 k) { return full.data() + sqoff + (k - 1) * d * d; };
        // Operation 1 is the identity and the starting point for the products.
        for (i64 a = 0; a < d; ++a)
            D(1)[a * d + a] = 1.0;
        for (i64 k = 2; k <= nt; ++k) {
            // With f2 nonzero, operation k is the product of operations f1 and f2, which must both
            // come before k because their matrices are read here. With f2 zero, f1 is a negated
            // generator number: -2 selects the second generator, block 1.
            const i64 f1 = grp.ifac1[static_cast<std::size_t>(k - 1)],
                      f2 = grp.ifac2[static_cast<std::size_t>(k - 1)];
            double* dk = D(k);
            if (f2 != 0) {
                const double *A = D(f1), *B = D(f2);
                for (i64 c = 0; c < d; ++c)
                    for (i64 r = 0; r < d; ++r) {
                        double s = 0.0;
                        // Row r of A times column c of B, both column-major. The order matters, as
                        // the matrices do not commute in general.
                        for (i64 q = 0; q < d; ++q)
                            s += A[q * d + r] * B[c * d + q];
                        dk[c * d + r] = s;
                    }
            } else {
                const double* G = genrep.data() + (-f1 - 1) * grp.nrepsq + goff;
                std::copy(G, G + d * d, dk);
            }
        }
        // The character is the trace, taken once the irrep's matrices are complete.
        for (i64 k = 1; k <= nt; ++k) {
            double tr = 0.0;
            for (i64 a = 0; a < d; ++a)
                tr += D(k)[a * d + a];
            grp.chars[static_cast<std::size_t>(i * nt + k - 1)] = tr;
        }
        sqoff += nt * d * d;
        goff += d * d;
    }
    // repmat: column (offset of irrep) + e over all operations; reprow: first rows
    sqoff = 0;
    i64 col = 0, rcol = 0;
    for (i64 i = 0; i < nsym; ++i) {
        const i64 d = grp.irdim[static_cast<std::size_t>(i)];
        for (i64 k = 1; k <= nt; ++k) {
            const double* M = full.data() + sqoff + (k - 1) * d * d;
            // Turns the layout around: full keeps each matrix together, while repmat keeps one
            // matrix element for all nt operations together.
            for (i64 e = 0; e < d * d; ++e)
                grp.repmat[static_cast<std::size_t>((col + e) * nt + k - 1)] = M[e];
            for (i64 m = 0; m < d; ++m)
                grp.reprow[static_cast<std::size_t>((rcol + m) * nt + k - 1)] = M[m * d];
        }
        col += d * d;
        rcol += d;
        sqoff += nt * d * d;
    }
    // The squared dimensions add up to the group order unless some real e is a pair of complex
    // conjugate one-dimensional irreps. C3 has 1 + 4 = 5 against 3 operations, hence -1; C3v has 6
    // against 6, hence 0.
    grp.iepair = nt < grp.nrepsq ? -1 : 0;
    grp.ircdim.assign(static_cast<std::size_t>(nsym), 0);
    grp.irdeg.assign(static_cast<std::size_t>(nsym), 0);
    for (i64 i = 0; i < nsym; ++i) {
        // Such an e counts as complex dimension 1 with degeneracy 2. Other irreps keep their
        // dimension for both, such as t in the group T, where 1 + 4 + 9 = 14 exceeds 12.
        const bool pair = grp.iepair == -1 && grp.irlab[static_cast<std::size_t>(i)][0] == 'e';
        grp.ircdim[static_cast<std::size_t>(i)] = pair ? 1 : grp.irdim[static_cast<std::size_t>(i)];
        grp.irdeg[static_cast<std::size_t>(i)] = pair ? 2 : grp.irdim[static_cast<std::size_t>(i)];
    }
    // One level lower than iprint: the character table needs iprint 2, the first rows need 4.
    repout(nsym, grp.irdim.data(), grp.irlab, nt, iprint - 1, grp.chars.data(), grp.reprow.data(), out);
}

} // namespace qx
