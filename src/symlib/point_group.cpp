/*
 * Turns a Schoenflies symbol into the list of 3x3 matrices of a molecular point group, with the
 * inverse of each operation and a record of how it was made. getsym drives the work: defgrp takes
 * the symbol from its argument or from $symmetry, grpsmb splits it, getntrans gives the order,
 * getgen or readgen supplies up to three generators, and group multiplies them until the list is
 * closed. defrep then works on the finished point_group, while gcoord applies a list of operations
 * to a point. Matrices are stored by columns, and operation numbers in the tables count from 1,
 * the identity being number 1.
 */
#include "symlib/point_group.hpp"

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/smpi.hpp"
#include "symlib/held_unit.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>

namespace qx {

using i64 = std::int64_t;

namespace {

// Skips leading blanks and returns the run of other characters that follows; after is the index
// just past it. "  c2v x" gives "c2v" with after = 5. A blank or empty s gives an empty view,
// which read_symmetry_group takes as a missing symbol. The view points into s, so s must outlive
// it.
std::string_view first_word(std::string_view s, std::size_t& after) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ')
        ++b;
    std::size_t e = b;
    while (e < s.size() && s[e] != ' ')
        ++e;
    after = e;
    return s.substr(b, e - b);
}

// The nine values are columns: the first three are the image of the x axis, (c, s, 0). With zz = 1
// this is a proper rotation, with zz = -1 the rotation is combined with a reflection in the xy
// plane; t = pi and zz = -1 gives the inversion.
void set_rotation_z(double* g, double t, double zz) {
    const double c = std::cos(t), s = std::sin(t);
    const double m[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, zz};
    std::copy(m, m + 9, g);
}

void set_diag(double* g, double a, double b, double c) {
    const double m[9] = {a, 0.0, 0.0, 0.0, b, 0.0, 0.0, 0.0, c};
    std::copy(m, m + 9, g);
}

// The field width must follow m, since a Fortran I1 field shows an asterisk for a two-digit
// number. Two digits do occur: d5d is generated by an improper axis of order 10.
void print_axis(char kind, i64 m, std::string_view tail, std::ostream& out) {
    std::string f = m > 9 ? "(3X,'" : "(3X,'";
    f += kind;
    f += m > 9 ? "',I2,'" : "',I1,'";
    f += tail;
    f += "')";
    out << fstr(f, m);
}

// Two operations are one when their matrices differ by less than thrsym, and two points when they lie
// closer. A threshold of 0 or less lets no operation match even itself: the closure of every group runs
// past its order ("size of group larger than parameter max14"). A threshold that merges operations or
// nuclei that differ is refused where the group and the nuclear exchange table are built, against the
// operations and the nuclei of the run.
number_domain symmetry_threshold() {
    return number_domain::positive();
}

// The smallest difference (dif) between two of the n operations.
double closest_operations(const double* symop, i64 n) {
    // Stays infinite when n is below 2, so a group that holds the identity alone passes the test
    // in defgrp.
    double d = std::numeric_limits<double>::infinity();
    for (i64 i = 0; i < n; ++i)
        for (i64 j = i + 1; j < n; ++j)
            d = std::min(d, dif(symop + 9 * i, symop + 9 * j, 9));
    return d;
}

// Reads $symmetry: the symbol, the print level from the "?" marks and the threshold.
// Returns false when the group or its symbol is missing.
bool read_symmetry_group(std::string_view controlfile, const mpiparam& process, std::string& symbol,
                         i64& iprint, double& thrsym, std::ostream& out) {
    std::string line(80, ' ');
    i64 ipos = -1;
    // One process reads the file; the others keep ipos = -1 and a blank line until the broadcast.
    // If the file does not open, ipos is still -1 and the function returns false.
    if (process.master || !process.parallel || process.nprocs == 1) {
        file_utils::open_options opt;
        opt.form = "formatted";
        opt.status = "old";
        held_unit unit(file_utils::open_seq(controlfile, opt));
        if (unit.get() > 0) getstr(unit.get(), 1, ipos, line, "$symmetry");
    }
    // ipos goes out together with the line, so that the processes take the same return below and
    // parse the same text into the same symbol, print level and threshold.
    if (process.parallel && process.nprocs > 1) {
        smpi::smpi_bcast_0d_integer(ipos, 1, process);
        smpi::smpi_bcast_0d_character(line, 0, process);
    }
    if (ipos != 1) return false;
    iprint += static_cast<i64>(std::count(line.begin(), line.end(), '?'));
    // The keyword $symmetry fills the first 9 characters, so the symbol is looked for from index 9
    // on.
    std::string text = line.size() > 9 ? line.substr(9) : std::string();
    adjust_left(text);
    std::size_t after = 0;
    const std::string_view word = first_word(text, after);
    if (word.empty()) return false;
    // The symbol ends up exactly four characters wide, cut or filled with blanks, which is the
    // form grpsmb indexes. "d10h" just fits.
    symbol = pad_to(word.substr(0, std::min<std::size_t>(4, std::min<std::size_t>(word.size(), 32))), 4);
    const std::size_t t = text.find("thrsym");
    if (t != std::string::npos) {
        // The word that follows directly: "thrsym=1.d-5" gives "=1.d-5", which is no number.
        std::string_view rest = std::string_view(text).substr(t + 6);
        std::size_t b = 0;
        std::string_view w;
        // Text attached to the keyword is taken as the value, otherwise the next word is:
        // "thrsym1.d-5" and "thrsym 1.d-5" both give "1.d-5".
        if (!rest.empty() && rest[0] != ' ') {
            std::size_t e = 0;
            while (e < rest.size() && rest[e] != ' ')
                ++e;
            w = rest.substr(0, e);
        } else {
            w = first_word(rest, b);
        }
        // a word that is no number leaves the threshold as it was
        read_real_in(w, thrsym, symmetry_threshold(), "thrsym", number_place("$symmetry", controlfile, line));
        out << lstr(" symmetry threshold is", thrsym);
    }
    return true;
}

} // namespace

// Splits the symbol by position: letter, one or two digits, suffix. "d10h" gives d, 10, h; "c2v"
// gives c, 2, v; "oh" has no digit, so naxis stays 0 and the suffix is the second character.
// Padding to four characters makes s[1] to s[3] readable for short symbols and turns an absent
// suffix into a blank.
void grpsmb(std::string_view symbol, char& family, char& suffix, i64& naxis, i64 iprint, std::ostream& out) {
    const std::string s = pad_to(symbol, 4);
    family = s[0];
    naxis = 0;
    int digits = 0;
    if (s[1] >= '1' && s[1] <= '9') {
        naxis = s[1] - '0';
        digits = 1;
        if (s[2] >= '0' && s[2] <= '9') {
            naxis = 10 * naxis + (s[2] - '0');
            suffix = s[3];
            digits = 2;
        } else {
            suffix = s[2];
        }
    } else {
        suffix = s[1];
    }
    // Printed before the renaming below, so that the output shows the symbol as given, cs rather
    // than c1h.
    if (iprint >= 0) {
        const std::string fam(1, family), suf(1, suffix);
        if (digits == 0)
            out << fstr("(/,' symmetry group of the molecule :   ',2A1)", fam, suf);
        else if (digits == 1)
            out << fstr("(/,' symmetry group of the molecule :   ',A1,I1,A1)", fam, naxis, suf);
        else
            out << fstr("(/,' symmetry group of the molecule :   ',A1,I2,A1)", fam, naxis, suf);
    }
    // cs, ch and ci carry no axis order, and the later steps need one. cs and ch become c1h, the
    // mirror plane alone; ci becomes s2, because a rotation by 180 degrees combined with a
    // reflection in the plane normal to the axis is the inversion.
    if (family == 'c' && naxis == 0) {
        if (suffix == 's' || suffix == 'h') {
            naxis = 1;
            suffix = 'h';
        } else if (suffix == 'i') {
            family = 's';
            naxis = 2;
            suffix = ' ';
        }
    }
}

// Gives the order of the group, which defgrp uses both as the size of its arrays and as the number
// of operations the closure has to reach. Examples: c3v gives 2 * 3 = 6, d3d gives 4 * 3 = 12, s4
// gives 4.
void getntrans(char family, i64 naxis, char suffix, i64& ntrans) {
    ntrans = -1;
    const i64 n = naxis;
    switch (family) {
    case 'c':
        if (suffix == ' ')
            ntrans = n;
        else if (suffix == 'h' || suffix == 'v')
            ntrans = 2 * n;
        else if (suffix == 's')
            ntrans = 2;
        break;
    case 'd':
        if (suffix == ' ')
            ntrans = 2 * n;
        else if (suffix == 'h' || suffix == 'd')
            ntrans = 4 * n;
        break;
    case 's':
        if (suffix == ' ') ntrans = n;
        break;
    case 't':
        if (suffix == ' ')
            ntrans = 12;
        else if (suffix == 'h' || suffix == 'd')
            ntrans = 24;
        break;
    case 'o':
        if (suffix == ' ')
            ntrans = 24;
        else if (suffix == 'h')
            ntrans = 48;
        break;
    case 'i':
        if (suffix == ' ')
            ntrans = 60;
        else if (suffix == 'h')
            ntrans = 120;
        break;
    default:
        break;
    }
    // Catches unknown combinations, which left ntrans at -1, and also symbols that lack their axis
    // order: "cv" has naxis 0 and so an order of 0.
    if (ntrans < 1) {
        ntrans = -1;
        quit(" INVALID SCHOENFLIES SYMBOL ! ");
    }
}

// Builds the generators in the standard orientation, main axis along z. A group gets a proper or
// an improper rotation about z, then the second axis its family needs, then a mirror plane if the
// suffix asks for one. suffix is changed for ih, and the caller keeps the new value. gen must hold
// 27 doubles.
void getgen(char family, i64 naxis, char& suffix, double* gen, i64& ngen, i64& ierr, i64 iprint,
            std::ostream& out) {
    ierr = 0;
    ngen = 0;
    const double twopi = 2.0 * std::numbers::pi;
    std::vector<double> g; // generators as built, up to 4 slots to detect an excess
    auto add = [&](const double* m) { g.insert(g.end(), m, m + 9); };
    const bool pr = iprint >= 0;
    if (pr) out << fstr("(/,' the group has the following generators :')");
    double m[9];
    // proper rotation about z
    i64 mrot = 0;
    // dnd and td are left out because their improper axis already contains the proper one: the
    // square of S(2n) is Cn, and the square of S4 is C2. With c1 the rotation is by a full turn,
    // which group recognises as the identity and skips.
    if ((family == 'c' || family == 'd') && naxis >= 1 && suffix != 'd')
        mrot = naxis;
    else if (family == 't' && suffix != 'd')
        mrot = 2;
    else if (family == 'o')
        mrot = 4;
    else if (family == 'i')
        mrot = 5;
    if (mrot > 0) {
        set_rotation_z(m, twopi / static_cast<double>(mrot), 1.0);
        add(m);
        if (pr) print_axis('c', mrot, "(z)", out);
    }
    // improper rotation about z
    i64 mimp = 0;
    if (family == 's')
        mimp = naxis;
    else if (family == 'd' && suffix == 'd')
        mimp = 2 * naxis;
    else if (family == 't' && suffix == 'd')
        mimp = 4;
    if (mimp > 0) {
        set_rotation_z(m, twopi / static_cast<double>(mimp), -1.0);
        add(m);
        if (pr) print_axis('s', mimp, "(z)", out);
    }
    if (family == 't' || family == 'o') {
        // By columns this sends x to y, y to z and z to x, a threefold rotation about the (1,1,1)
        // diagonal.
        const double c3[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
        add(c3);
        if (pr) out << fstr("(3X,'c3(1,1,1)')");
    }
    if (family == 'i') {
        const double r5 = std::sqrt(5.0);
        const double a = std::sqrt((5.0 + 2.0 * r5) / 20.0), b = (5.0 + r5) / 10.0,
                     c = std::sqrt((5.0 - r5) / 10.0);
        // rows (1/2 - 1/sqrt5, -a, b), (a, -1/2, -c), (b, c, 1/sqrt5), stored by columns
        const double c3[9] = {0.5 - 1.0 / r5, a, b, -a, -0.5, c, b, -c, 1.0 / r5};
        add(c3);
        if (pr) out << fstr("(3X,'c3 for i or ih')");
        // The fivefold axis is along z and the threefold axis of this matrix lies in the xz plane,
        // so the xz plane is a mirror plane of ih. The xy plane is not: normal to a fivefold axis,
        // it would create operations outside the group. Changing the suffix selects sigma(xz)
        // below.
        if (suffix == 'h') suffix = 'v';
    } else if (family == 'd') {
        set_diag(m, 1, -1, -1);
        add(m);
        if (pr) out << fstr("(3X,'c2(x)')");
    }
    if (suffix == 'v') {
        set_diag(m, 1, -1, 1);
        add(m);
        if (pr) out << fstr("(3X,'mirror plane sigma(xz)')");
    } else if (suffix == 'h') {
        set_diag(m, 1, 1, -1);
        add(m);
        if (pr) out << fstr("(3X,'mirror plane sigma(xy)')");
    }
    ngen = static_cast<i64>(g.size() / 9);
    // gen has room for three matrices, so the count is cut before the copy and the excess is
    // reported through ierr.
    if (ngen > 3) {
        out << lstr(" more than ", 3, " generators");
        ierr = 1;
        ngen = 3;
    }
    std::copy(g.begin(), g.begin() + 9 * ngen, gen);
}

// Builds the same kinds of generators as getgen, but about directions read from $generators, so
// the molecule need not be in the standard orientation. The lines are expected in a fixed order:
// first axis, second axis if the family has one, normal of the mirror plane if there is one. c3v
// reads two lines, d3h three. An error in the input ends the run through quit.
void readgen(std::string_view controlfile, const mpiparam& process, char family, char suffix, i64 naxis,
             double* gen, i64& ngen, std::ostream& out) {
    // lines to read and the generators they describe: order of the first rotation (negative: improper),
    // order of the second rotation or 0, mirror plane flag
    i64 nlines = 0, rot1 = 0, rot2 = 0, mirror = 0;
    const i64 n = naxis;
    switch (family) {
    case 'c':
        rot1 = n;
        if (suffix == ' ')
            nlines = 1;
        else {
            nlines = 2;
            mirror = 1;
        }
        break;
    case 's':
        nlines = 1;
        rot1 = -n;
        break;
    case 'd':
        // The sign of rot1 carries the kind of axis: d3d gives -6, an improper axis of order 6,
        // while d3h gives 3.
        if (suffix == 'd')
            rot1 = -2 * n;
        else
            rot1 = n;
        rot2 = 2;
        nlines = suffix == 'h' ? 3 : 2;
        mirror = suffix == 'h' ? 1 : 0;
        break;
    case 't':
        rot1 = suffix == 'd' ? -4 : 2;
        rot2 = 3;
        nlines = suffix == 'h' ? 3 : 2;
        mirror = suffix == 'h' ? 1 : 0;
        break;
    case 'o':
    case 'i':
        rot1 = family == 'o' ? 4 : 5;
        rot2 = 3;
        nlines = (suffix == 'h' || suffix == 'v') ? 3 : 2;
        mirror = nlines == 3 ? 1 : 0;
        break;
    default:
        quit("Error reading symmetry generators");
    }
    double dir[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    i64 nread = 0;
    if (process.master || !process.parallel || process.nprocs == 1) {
        std::string found(80, ' ');
        i64 ifile = 0, iback = 0;
        {
            held_unit unit(file_utils::getunit("generators"));
            namfil(unit.get(), controlfile, found, "$generators", 11, "file", 4, 1, ifile, 0, iback);
        }
        if (iback != 0) quit("Error reading symmetry generators");
        const std::string fname(trim_right(found));
        const std::string place = "$generators in " + fname;
        const fio::inquiry inq = fio::inquire_file(fname);
        bool own = false;
        // A file that is already connected is read through its existing unit. The guard below then
        // receives -1, so that it takes charge of a unit opened here and not of one that belongs
        // to other code.
        i64 gu = inq.opened ? inq.unit : -1;
        if (gu < 0) {
            file_utils::open_options opt;
            opt.form = "formatted";
            opt.status = "old";
            opt.cont = true;
            gu = file_utils::open_seq(fname, opt);
            if (gu < 0) quit("Fatal error in readgen");
            own = true;
        }
        held_unit guard(own ? gu : -1);
        std::string line(80, ' ');
        i64 ipos = -1;
        getstr(gu, 1, ipos, line, "$generators");
        if (ipos == 1) {
            while (nread < nlines) {
                std::string buf;
                const int st = fio::read_line(gu, buf, 80);
                // End of file is no error at this point. nread stays below nlines, and the check
                // after the broadcast names the missing direction.
                if (st < 0) break;
                if (st > 0) quit(" Error reading directions of symmetry generators");
                adjust_left(buf);
                // Comment lines are skipped without counting as a direction. A line starting with
                // $ means the next data group has begun before all directions were read.
                if (!buf.empty() && buf[0] == '#') continue;
                if (!buf.empty() && buf[0] == '$') quit(" Error reading directions of symmetry generators");
                double x = 0, y = 0, z = 0;
                const number_domain any = number_domain::finite();
                if (lread(buf, fref(x, any, "direction", place), fref(y, any, "direction", place),
                          fref(z, any, "direction", place)) != iostat_ok)
                    quit(" Error reading directions of symmetry generators");
                dir[3 * nread] = x;
                dir[3 * nread + 1] = y;
                dir[3 * nread + 2] = z;
                ++nread;
            }
        }
    }
    // The directions go out before they are checked and normalised, so the processes run the same
    // tests and build the same generators.
    if (process.parallel && process.nprocs > 1) {
        smpi::smpi_bcast_0d_integer(nread, 1, process);
        smpi::smpi_bcast_1d_real8(dir, 9, process);
    }
    // A missing or zero direction cannot be normalised; building generators from it would give NaN
    // matrices that the closure silently accepts. Only the direction counts, so its length is taken without
    // squaring the components (a component of 1e308 is as good a direction as one of 1).
    for (i64 k = 0; k < nlines; ++k) {
        double* u = dir + 3 * k;
        if (k >= nread)
            quit(" $generators: direction " + std::to_string(k + 1) +
                 " is missing; it cannot define a symmetry element");
        const double len = std::hypot(u[0], u[1], u[2]);
        // Written as a negated comparison so that a NaN length is refused along with zero.
        if (!(len > 0.0))
            quit(" $generators: direction " + std::to_string(k + 1) +
                 " is a zero vector; it cannot define a symmetry element");
        for (int c = 0; c < 3; ++c)
            u[c] /= len;
    }
    // Rodrigues' formula for a turn of 2 pi / order about u, stored by columns. u must have unit
    // length, or the matrix is not orthogonal. For u = (0,0,1) it reduces to the matrix of
    // set_rotation_z with zz = 1.
    auto rotation = [](const double* u, i64 order, double* r) {
        const double t = 2.0 * std::numbers::pi / static_cast<double>(order);
        const double c = std::cos(t), s = std::sin(t), ux = u[0], uy = u[1], uz = u[2];
        r[0] = (1 - c) * ux * ux + c;
        r[1] = (1 - c) * ux * uy + s * uz;
        r[2] = (1 - c) * ux * uz - s * uy;
        r[3] = (1 - c) * ux * uy - s * uz;
        r[4] = (1 - c) * uy * uy + c;
        r[5] = (1 - c) * uy * uz + s * ux;
        r[6] = (1 - c) * ux * uz + s * uy;
        r[7] = (1 - c) * uy * uz - s * ux;
        r[8] = (1 - c) * uz * uz + c;
    };
    // The reflection 1 - 2 u u^T, where u is the normal of the plane and not a direction within
    // it. The diagonal is written for a unit vector: 1 - 2 ux^2 equals -ux^2 + uy^2 + uz^2. u =
    // (0,0,1) gives diag(1, 1, -1).
    auto plane = [](const double* u, double* r) {
        const double ux = u[0], uy = u[1], uz = u[2];
        r[0] = -ux * ux + uy * uy + uz * uz;
        r[4] = ux * ux - uy * uy + uz * uz;
        r[8] = ux * ux + uy * uy - uz * uz;
        r[1] = r[3] = -2 * ux * uy;
        r[2] = r[6] = -2 * ux * uz;
        r[5] = r[7] = -2 * uy * uz;
    };
    ngen = 0;
    out << fstr("(/,A)", " *** USER DEFINED GENERATORS PROVIDED ***");
    out << fstr("(A)", " Note: for DFT calculations do not change")
        << fstr("(A)", " orientations of C3 and C6 axes for the  ")
        << fstr("(A)", " following groups: C3, C3v, C3h, C6, C6v,")
        << fstr("(A)", " C6h, S6, D6, D6h, D6d, S3, D3d, D3, D3h,")
        << fstr("(A)", " as it will result in inaccurate results ");
    out << fstr("(/,A)", " Following generators have been provided:");
    auto print_gen = [&out](char kind, i64 order, const double* u) {
        const std::string f = order > 9 ? std::string("(3X,'") + kind + "',I2,', direction ',3F7.2)"
                                        : std::string("(3X,'") + kind + "',I1,', direction ',3F7.2)";
        out << fstr(f, order, u[0], u[1], u[2]);
    };
    {
        double r[9];
        const i64 order = rot1 < 0 ? -rot1 : rot1;
        rotation(dir, order, r);
        if (rot1 < 0) {
            double p[9], rp[9];
            plane(dir, p);
            // An improper rotation is the reflection in the plane normal to the axis combined with
            // the rotation. Both use the same direction, so the order of the factors does not
            // matter.
            dgemm('N', 'N', 3, 3, 3, 1.0, r, 3, p, 3, 0.0, rp, 3);
            std::copy(rp, rp + 9, gen);
            print_gen('s', order, dir);
        } else {
            std::copy(r, r + 9, gen);
            print_gen('c', order, dir);
        }
        ngen = 1;
    }
    // next counts the directions used so far. The normal of the mirror plane is therefore the
    // second direction in the c groups and the third where a second axis came before it.
    i64 next = 1;
    if (rot2 > 0) {
        rotation(dir + 3 * next, rot2, gen + 9 * ngen);
        print_gen('c', rot2, dir + 3 * next);
        ++ngen;
        ++next;
    }
    if (mirror) {
        plane(dir + 3 * next, gen + 9 * ngen);
        out << fstr("(3X,A,3F7.2)", "mirror plane sigma, direction ", dir[3 * next], dir[3 * next + 1],
                    dir[3 * next + 2]);
        ++ngen;
    }
}

// Closes the generators into a group by adding whole cosets. Before each generator the list is a
// complete group H of h operations, and from then on it grows in blocks t H of the same size.
// symop, invop, ifac1 and ifac2 must hold maxops entries. On ierr = 1 the list is incomplete or
// has no full inverse table, and must not be used.
void group(const double* gen, i64 ngen, double* symop, i64& ntrans, i64 maxops, double thrsym, i64* invop,
           i64* ifac1, i64* ifac2, i64& ierr, i64 iprint, std::ostream& out) {
    ierr = 0;
    ntrans = 1;
    const double ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (maxops < 1) {
        out << fstr("(A,I4)", " size of group larger than parameter max14 =", maxops);
        ierr = 1;
        return;
    }
    std::copy(ident, ident + 9, symop);
    ifac1[0] = ifac2[0] = 0;
    auto present = [&](const double* t) {
        for (i64 k = 0; k < ntrans; ++k)
            if (dif(symop + 9 * k, t, 9) < thrsym) return true;
        return false;
    };
    // Appends the coset t H (H = the first h operations); false on overflow.
    auto append = [&](const double* t, i64 h, i64 f1, i64 f2) {
        // Tested before anything is written, so the arrays are not overrun. It also ends the
        // closure for generators that do not fit together and would go on producing new
        // operations.
        if (ntrans + h > maxops) {
            out << fstr("(A,I4)", " size of group larger than parameter max14 =", maxops);
            ierr = 1;
            return false;
        }
        const i64 p = ntrans;
        for (i64 j = 0; j < h; ++j) {
            double prod[9];
            mult3(prod, t, symop + 9 * j, 3);
            std::copy(prod, prod + 9, symop + 9 * (p + j));
            // H starts with the identity, so the first member of the block is t itself and keeps
            // the origin passed in: -m and 0 for generator m, or the two factors of a product. The
            // others are recorded as t times a member of H. In c3v, operation 4 is generator 2
            // (-2, 0) and operation 5 is 4 * 2.
            if (j == 0) {
                ifac1[p] = f1;
                ifac2[p] = f2;
            } else {
                ifac1[p + j] = p + 1;
                ifac2[p + j] = j + 1;
            }
        }
        ntrans += h;
        return true;
    };
    for (i64 m = 1; m <= ngen; ++m) {
        const double* g = gen + 9 * (m - 1);
        // A generator that is already in the list adds nothing. This is how the identity from c1
        // or c1h drops out.
        if (present(g)) continue;
        const i64 h = ntrans;
        if (!append(g, h, -m, 0)) return;
        bool restart = true;
        while (restart) {
            restart = false;
            for (i64 i = 1; i <= ntrans && !restart; ++i) {
                // Testing the first member of each block is enough: if operation i times r is in
                // the list, so is its product with the whole of H. For c3v, h is 3 when the mirror
                // plane comes in, so r takes the value 4 alone. A new block restarts the scan,
                // because earlier operations must also be multiplied with it.
                for (i64 r = h + 1; r <= ntrans && !restart; r += h) {
                    double t[9];
                    mult3(t, symop + 9 * (i - 1), symop + 9 * (r - 1), 3);
                    if (!present(t)) {
                        if (!append(t, h, i, r)) return;
                        restart = true;
                    }
                }
            }
        }
    }
    if (iprint >= 2)
        out << fstr("(/,I5,A)", ntrans, " symmetry operations found :");
    else if (iprint >= 0)
        out << fstr("(/,I5,A)", ntrans, " symmetry operations found");
    // The identity is its own inverse, so the search for the others can begin at 2. For c3 the
    // table reads 1, 3, 2.
    invop[0] = 1;
    for (i64 j = 2; j <= ntrans; ++j) {
        invop[j - 1] = 0;
        for (i64 k = 2; k <= ntrans; ++k) {
            double t[9];
            mult3(t, symop + 9 * (j - 1), symop + 9 * (k - 1), 3);
            if (dif(t, ident, 9) <= thrsym) {
                invop[j - 1] = k;
                break;
            }
        }
        if (invop[j - 1] == 0) {
            out << lstr(" inversion problem ");
            ierr = 1;
            return;
        }
    }
    if (iprint >= 2) {
        // The headings follow the storage order, column by column: yx is the second value in
        // memory.
        out << fstr("(/,10X,'xx',6X,'yx',6X,'zx',6X,'xy',6X,'yy',6X,'zy',6X,'xz',6X,'yz',6X,'zz')");
        for (i64 k = 1; k <= ntrans; ++k)
            out << fstr("(I4,1X,9F8.4)", k, std::span<const double>(symop + 9 * (k - 1), 9));
        out << '\n';
        out << fstr(
            "(/,' group element generation record',' (negative numbers correspond to generators) :')");
        std::vector<fitem> items;
        for (i64 k = 1; k <= ntrans; ++k) {
            items.emplace_back(k);
            items.emplace_back(ifac1[k - 1]);
            items.emplace_back(ifac2[k - 1]);
        }
        std::string text;
        fortran_format::cached("(6(2X,I3,'=',I3,'*',I3))").write(text, items);
        out << text;
    }
}

// Generates the distinct images of a point and averages those that coincide. work collects the sum
// for each image, while images keeps the first one found for the comparisons. Both need room for 3
// * maxn values. On ierr = 1 the images are incomplete and not averaged.
void gcoord(const double* point, double* images, const double* symop, i64 ntrans, double thr, i64& nimage,
            i64 maxn, double* work, i64& ierr, std::ostream& out) {
    nimage = 0;
    ierr = 0;
    // Without operations there are no images, and the division by nimage below would be a division
    // by zero.
    if (ntrans < 1) return;
    for (i64 i = 0; i < ntrans; ++i) {
        double t[3];
        mult3(t, symop + 9 * i, point, 1);
        i64 hit = -1;
        for (i64 k = 0; k < nimage; ++k)
            if (dif(images + 3 * k, t, 3) < thr) {
                hit = k;
                break;
            }
        if (hit >= 0) {
            for (int c = 0; c < 3; ++c)
                work[3 * hit + c] += t[c];
            continue;
        }
        if (nimage + 1 > maxn) {
            out << lstr(" ****  too many nuclei generated !  ****");
            out << lstr("all nuclei generated by symmetry ignored !");
            ierr = 1;
            return;
        }
        for (int c = 0; c < 3; ++c)
            images[3 * nimage + c] = work[3 * nimage + c] = t[c];
        ++nimage;
    }
    // Each image is reached equally often, by as many operations as leave the point in place. In
    // c2v a nucleus on the axis gives 1 image and q = 4, one on a mirror plane 2 images and q = 2,
    // one in a general position 4 images and q = 1. Averaging moves a nucleus that is off its
    // symmetry element by less than thr onto that element.
    const double q = static_cast<double>(ntrans / nimage);
    for (i64 k = 0; k < nimage; ++k)
        for (int c = 0; c < 3; ++c)
            images[3 * k + c] = work[3 * k + c] / q;
}

// Fills grp step by step and reports most failures through ierr, leaving the decision to the
// caller; some input errors end the run in quit further down. thrsym and iprint are also outputs,
// since $symmetry can change both. After a failure grp is filled only in part.
void defgrp(point_group& grp, std::string_view controlfile, const mpiparam& process, std::string_view symbol,
            double& thrsym, i64& iprint, i64& ierr, i64 silent, std::ostream& out) {
    ierr = 0;
    grp.gen.clear();
    grp.symop.clear();
    grp.invop.clear();
    grp.ifac1.clear();
    grp.ifac2.clear();
    grp.symbol = pad_to(symbol, 4);
    grp.family = grp.suffix = '?';
    grp.thrsym = thrsym;
    const std::string sym4 = pad_to(symbol, 4);
    bool from_group = false;
    if (sym4 == "????" || sym4 == "!!!!") {
        iprint = sym4 == "!!!!" ? -1 : 0;
        std::string s;
        if (!read_symmetry_group(controlfile, process, s, iprint, thrsym, out)) {
            ierr = 1;
            return;
        }
        grp.symbol = s;
        grp.thrsym = thrsym;
        from_group = true;
    }
    // Comes after the file has been read, so that silent overrides the marks in $symmetry.
    if (silent == 1) iprint = -1;
    grp.iprint = iprint;
    char family = '?', suffix = '?';
    i64 naxis = 0;
    grpsmb(grp.symbol, family, suffix, naxis, iprint, out);
    grp.family = family;
    grp.suffix = suffix;
    grp.naxis = naxis;
    grp.gen.assign(27, 0.0);
    bool ok = false;
    switch (family) {
    case 's':
        ok = suffix == ' ';
        break;
    case 'c':
        ok = suffix == ' ' || suffix == 'h' || suffix == 'v';
        break;
    case 'd':
        ok = suffix == ' ' || suffix == 'h' || suffix == 'd';
        break;
    case 't':
        ok = suffix == ' ' || suffix == 'h' || suffix == 'd';
        break;
    case 'o':
    case 'i':
        ok = suffix == ' ' || suffix == 'h';
        break;
    default:
        break;
    }
    // Suffixes that do not belong to the family are turned away here with ierr = -1, before
    // getntrans, which would end the run.
    if (!ok) {
        out << lstr(" INVALID SCHOENFLIES SYMBOL ! ");
        ierr = -1;
        return;
    }
    i64 order = 0;
    getntrans(family, naxis, suffix, order);
    bool user = false;
    // $generators is looked up only when the symbol itself came from the file. A symbol passed as
    // an argument uses the standard orientation.
    if (from_group) {
        i64 istat = -1;
        std::string line(80, ' ');
        held_unit unit(file_utils::getunit("control"));
        gtlopt("$generators", line, controlfile, static_cast<i64>(controlfile.size()), unit.get(), istat);
        user = istat == 0;
    }
    if (user) {
        readgen(controlfile, process, family, suffix, naxis, grp.gen.data(), grp.ngen, out);
        // getgen changes the suffix of ih to v itself, but readgen takes it by value. Setting it
        // here leaves grp.suffix the same on both routes.
        if (family == 'i' && suffix == 'h') grp.suffix = 'v';
    } else {
        i64 e = 0;
        getgen(family, naxis, grp.suffix, grp.gen.data(), grp.ngen, e, iprint, out);
        if (e != 0) {
            out << fstr("(/,a)", "<defgrp> error in call to getgen");
            ierr = e;
            return;
        }
    }
    // Sized by the order the symbol demands, which is also passed to group as maxops. Generators
    // that produce more operations thus fail inside group, and those that produce fewer fail in
    // the comparison afterwards.
    grp.symop.assign(static_cast<std::size_t>(9 * order), 0.0);
    grp.invop.assign(static_cast<std::size_t>(order), 0);
    grp.ifac1.assign(static_cast<std::size_t>(order), 0);
    grp.ifac2.assign(static_cast<std::size_t>(order), 0);
    i64 e = 0;
    group(grp.gen.data(), grp.ngen, grp.symop.data(), grp.ntrans, order, grp.thrsym, grp.invop.data(),
          grp.ifac1.data(), grp.ifac2.data(), e, iprint, out);
    if (e != 0) {
        out << fstr("(/,a)", "<defgrp> error in call to group");
        out << lstr(" (two operations are one when they differ by less than thrsym =", grp.thrsym, ")");
        ierr = e;
        return;
    }
    // Generators (from $generators) that close to a smaller group would give irreps and symmetry tables
    // of a group the molecule is not described by.
    if (grp.ntrans != order) {
        // An example is d2h with one direction given for both twofold axes and for the mirror
        // normal: the closure stops at 4 operations where the symbol requires 8.
        out << lstr(" the generators produce", grp.ntrans, "operations that differ by thrsym =", grp.thrsym,
                    "or more; the group", trim_right(grp.symbol), "has", order);
        ierr = 1;
        return;
    }
    // The closure keeps operations that differ by exactly thrsym, and the inverse table takes a product
    // within thrsym of the identity: two operations that close would pair an operation with a wrong
    // inverse (water in C2v at thrsym 2, the distance of a mirror plane from the identity, ends converged at
    // -280.79 hartree).
    const double closest = closest_operations(grp.symop.data(), grp.ntrans);
    if (closest <= grp.thrsym) {
        out << lstr(" two operations of the group", trim_right(grp.symbol), "differ by", closest,
                    "which is not more than thrsym =", grp.thrsym);
        ierr = 1;
    }
}

// Entry point that ends the run if the group cannot be built, so a return means that grp went
// through defgrp without an error and then through defrep. thrsym comes back with the value from
// $symmetry if one was read there.
void getsym(point_group& grp, std::string_view symbol, double& thrsym, i64 silent,
            std::string_view controlfile, const mpiparam& process, std::ostream& out) {
    grp.iprint = -1;
    i64 iprint = -1, ierr = 0;
    defgrp(grp, controlfile, process, symbol, thrsym, iprint, ierr, silent, out);
    // defgrp can return before it stores the print level in grp, so it is copied here for all
    // cases.
    grp.iprint = iprint;
    if (iprint > 1) out << lstr(" symmetry print option =", iprint);
    // Must come before defrep, which would otherwise start from operations that are incomplete or
    // do not match the symbol.
    if (ierr != 0) quit("general symmetry treatment failed !");
    defrep(grp, iprint, silent, out);
}

} // namespace qx
