/*
 * Reads a molecule or crystal from the control file and its data groups into a structure record.
 * rdstructure drives it: rdxyz takes the atoms from $coord or a car file; for a periodic run
 * rdlatvec looks for lattice vectors, rdcll reads cell parameters when there are none, and
 * pbcpostproc derives matrices, reciprocal vectors, box and shortest distance. pbcpostproc must
 * come last, since it works on what the others stored. Matrices are held column by column, with
 * the lattice vectors as the columns of f2c.
 */
#include "utilmod/structure_io.hpp"

#include <cctype>

#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/judged_reals.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

namespace qx {

namespace {

// Gives a pool unit back when a fatal stop unwinds through the reader, so that the file is not left
// connected (releaseunit sets the unit to -1, so an explicit release before the end is harmless).
struct unit_release {
    // A reference, so the destructor sees the value the unit has when the scope ends, not the one
    // it started with.
    std::int64_t& unit;
    ~unit_release() {
        if (unit > 0) file_utils::releaseunit(unit);
    }
};

constexpr double pi = std::numbers::pi;
constexpr double twopi = 2 * std::numbers::pi;

// The error_code form keeps a path that cannot be examined from throwing; it then counts as
// absent, as a directory does. Names arrive blank-padded, hence the trim.
bool exists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(trim_right(name)), ec);
}

// Returns the status of the open, 0 on success. Callers either test it or check with exists
// beforehand.
int open_formatted(std::int64_t unit, std::string_view name, bool old = true) {
    fio::open_spec spec;
    spec.file = std::string(trim_right(name));
    spec.status = old ? fio::file_status::old_file : fio::file_status::unknown;
    spec.form = fio::file_form::formatted;
    return fio::open(unit, spec);
}

// A string shorter than the prefix simply compares unequal, so short lines need no length test.
bool starts(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// m is stored by columns, so with f2c the result is x[0] a1 + x[1] a2 + x[2] a3. x and y must not
// overlap, because dgemv writes y while it still reads x.
void matvec3(const mat3& m, const double* x, double* y) {
    dgemv('N', 3, 3, 1.0, m.data(), 3, x, 1, 0.0, y, 1);
}

// Expands along the first column. The sign follows the handedness of the three columns, so a
// caller after a volume takes the absolute value.
double det3(const mat3& a) {
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[1] * (a[3] * a[8] - a[6] * a[5]) +
           a[2] * (a[3] * a[7] - a[6] * a[4]);
}

// $periodic for the cell readers: 0 when absent, stops on a value outside 0..3.
std::int64_t read_periodic(std::string_view cntrl) {
    std::int64_t unit = file_utils::getunit(cntrl);
    std::int64_t value = 0, istat = 0;
    // the cell readers name the directions that are no periodicity themselves
    gtiopt("$periodic", value, cntrl, std::int64_t(len_trim(cntrl)), unit, istat, number_domain::integer(), "$periodic");
    file_utils::releaseunit(unit);
    if (istat != 0) return 0;
    if (value < 0 || value > 3) quit(" Wrong number of periodic directions!");
    return value;
}

// The file holding group (name with its blank); false when missing.
bool group_file(std::string_view cntrl, std::string_view group, std::string& file, std::int64_t verbose) {
    std::int64_t unit = file_utils::getunit(cntrl);
    std::int64_t ifile = 0, iback = 0;
    file.assign(80, ' ');
    namfil(unit, cntrl, file, group, std::int64_t(group.size()), "file", 4, 1, ifile, verbose, iback);
    file_utils::releaseunit(unit);
    return iback == 0;
}

// Reads the next line into buf (declared length len): lower case, left-justified. false at the end.
bool next_folded(std::int64_t unit, std::string& buf, std::size_t len, bool& error) {
    // Tells the two false results apart: clear means the end of the file, set means a failed read.
    // Each call resets it, so it must be looked at before the next one.
    error = false;
    const int ios = fio::read_line(unit, buf, len);
    if (ios < 0) return false;
    if (ios > 0) {
        error = true;
        return false;
    }
    lowcase(buf);
    wisch(buf);
    return true;
}

// A folded line that holds no data of a cell group: empty (blank-padded) or a comment.
bool skipped(const std::string& buf) {
    return buf.empty() || buf[0] == ' ' || buf[0] == '#';
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Structure-format helpers

void typco(std::string_view file, std::string_view group, std::string_view option, std::string& value,
           std::int64_t& found, std::int64_t& error, std::ostream& out) {
    // An option that is absent, or has no = or no value, returns with both flags 0 and value all
    // blanks. error becomes 1 only when the file cannot be opened or lacks the group.
    found = 0;
    error = 0;
    value.assign(1024, ' ');
    const std::string fname(trim_right(file));
    std::int64_t unit =
        exists(fname) ? file_utils::open_seq(fname, {.form = "formatted", .status = "old", .cont = true})
                      : -1;
    if (unit < 0) {
        error = 1;
        out << fstr("(/,3a,/)", "could not open file <", fname, ">");
        return;
    }
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(unit, 1, ipos, line, group);
    if (ipos < 1) {
        error = 1;
        out << fstr("(/,5a,/)", "typco> keyword ", group, " missing in file <", fname, ">");
        file_utils::releaseunit(unit);
        return;
    }
    // The rest of the group line first, then the body of the group, as every group search reads it:
    // comment lines are passed over, so a remark that mentions the option is not taken for it.
    const std::size_t after = std::min(line.size(), std::size_t(ipos - 1) + group.size());
    // Starts behind the group name, so that the name itself cannot match the option.
    std::string rest = pad_to(std::string_view(line).substr(after), 1024);
    std::int64_t kpos = 0;
    getstr(unit, -1, kpos, rest, option);
    file_utils::releaseunit(unit);
    if (kpos < 1) return;
    // kpos counts from 1. In type=car file=x the text behind = is car file=x, and the cut at the
    // first blank leaves car.
    std::string from = rest.substr(std::size_t(kpos - 1));
    const std::size_t eq = from.find('=');
    if (eq == std::string::npos) return;
    std::string v = from.substr(eq + 1);
    wisch(v);
    const std::size_t e = v.find(' ');
    v = v.substr(0, e);
    if (v.empty()) return;
    value = pad_to(v, 1024);
    found = 1;
}

void elmi(std::string& line, std::string& symbol, double& charge) {
    charge = -1;
    const std::size_t nul = line.find('\0');
    // Words are searched only up to the first NUL; the view starts where line does, so its
    // positions hold for line as well.
    const std::string_view view = std::string_view(line).substr(0, nul);
    std::int64_t nw = 0;
    std::int64_t ib[5], ie[5];
    gwords(view, nw, 5, ib, ie);
    if (nw < 4) return;
    auto wlen = [&](int k) { return ie[k] - ib[k] + 1; };
    // Looks up at most two characters of word k. For a known element the spelling in sym after the
    // lookup is written back over the word, so the symbol cut from the line below has that form.
    auto test = [&](int k) {
        std::string sym =
            pad_to(line.substr(std::size_t(ib[k] - 1), std::size_t(std::min<std::int64_t>(wlen(k), 2))), 2);
        std::int64_t z = -1;
        nugrep(sym, z);
        if (z >= 0)
            line.replace(std::size_t(ib[k] - 1), std::size_t(std::min<std::int64_t>(wlen(k), 2)),
                         sym.substr(0, std::size_t(std::min<std::int64_t>(wlen(k), 2))));
        return z;
    };
    int k = -1;
    std::int64_t z = -1;
    // A first word this short may still be a coordinate such as 0., so a failed lookup goes on to
    // the fourth word instead of giving up.
    if (wlen(0) <= 2) {
        z = test(0);
        if (z >= 0) k = 0;
    }
    if (k < 0) {
        if (wlen(3) > 2) return;
        z = test(3);
        if (z < 0) return;
        k = 3;
    }
    std::string sym = line.substr(std::size_t(ib[k] - 1), std::size_t(wlen(k)));
    auto blank = [&](int w) { std::fill_n(line.begin() + (ib[w] - 1), wlen(w), ' '); };
    // A fifth word means that a label follows the symbol. It joins the symbol and is blanked, or
    // it would be read as a coordinate.
    if (nw >= 5) {
        const int c = k + 1;
        // Leaves room for symbol, one blank and label in 8 characters: a two-letter symbol keeps
        // at most 5 characters of the label.
        const std::int64_t keep = std::max<std::int64_t>(0, 7 - wlen(k));
        sym += ' ';
        sym += line.substr(std::size_t(ib[c] - 1), std::size_t(std::min(keep, wlen(c))));
        blank(c);
    }
    blank(k);
    symbol = pad_to(sym, 8);
    charge = double(z);
}

namespace {
// The 83 element symbols a car file may carry.
constexpr const char* car_symbols[83] = {
    "H ", "He", "Li", "Be", "B ", "C ", "N ", "O ", "F ", "Ne", "Na", "Mg", "Al", "Si", "P ", "S ", "Cl",
    "Ar", "K ", "Ca", "Sc", "Ti", "V ", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se",
    "Br", "Kr", "Rb", "Sr", "Y ", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb",
    "Te", "I ", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er",
    "Tm", "Yb", "Lu", "Hf", "Ta", "W ", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi"};
} // namespace

// Appends the atoms of a car file behind those already in s. With count_only it raises natoms and
// nline but stores nothing, so the caller has to put natoms back before the real read.
void rdcar(std::string_view file, structure& s, std::int64_t mxatoms, std::int64_t& nline, std::int64_t unit,
           bool count_only, std::ostream& out) {
    // Marks the atoms that were there before, which the unit conversion at the end must not touch.
    const std::int64_t first = s.natoms;
    if (open_formatted(unit, file) != 0) quit("fatal error in routine redcar.");
    fio::rewind(unit);
    std::string buf;
    const std::string car_in = "the CAR file " + std::string(trim_right(file));
    std::int64_t version = 0;
    // The digit in column 17 of the first line is the format version; without one it stays 0 and
    // the element column is used.
    if (fio::read_line(unit, buf) == 0 && buf.size() >= 17 && buf[16] >= '0' && buf[16] <= '9')
        version = buf[16] - '0';
    // With the line read for the version this passes four header lines; atoms are expected from
    // the fifth on.
    for (int i = 0; i < 3; ++i)
        fio::read_line(unit, buf);
    for (;;) {
        if (fio::read_line(unit, buf) != 0) break;
        if (starts(buf, "EN") || starts(buf, "en")) break;
        std::string name, resn, resnum, type, elem;
        double x = 0, y = 0, z = 0, q = 0;
        std::int64_t idum = 0;
        // A coordinate field that holds NaN or an infinity is said with the atom's element below; the
        // line is then read without its coordinates.
        std::string fx, fy, fz;
        fread_line(buf, "(5x,3a15)", fx, fy, fz);
        const bool infinite =
            nonfinite_number(first_word(fx)) || nonfinite_number(first_word(fy)) || nonfinite_number(first_word(fz));
        const number_domain coordinate = number_domain::finite();
        // Both formats must keep the same columns: 47x stands for the blank, the three fields of
        // 15 and the blank that follow the name, 1 + 45 + 1.
        const int ios =
            infinite ? fread_line(buf, "(a4,47x,a4,a5,1x,a2,1x,a2,1x,f8.4,i5)", name, resn, resnum, type, elem,
                                  fref(q, coordinate, "charge", car_in), fref(idum, number_domain::integer(), "index", car_in))
                     : fread_line(buf, "(a4,1x,3f15.9,1x,a4,a5,1x,a2,1x,a2,1x,f8.4,i5)", name,
                                  fref(x, coordinate, "x", car_in), fref(y, coordinate, "y", car_in),
                                  fref(z, coordinate, "z", car_in), resn, resnum, type, elem,
                                  fref(q, coordinate, "charge", car_in), fref(idum, number_domain::integer(), "index", car_in));
        // A line that does not fit the format ends the atom list like the end line does, and is
        // not counted.
        if (ios > 0) break;
        // An atom line: only now does it take a place of the record, so a record sized to the atoms holds
        // them all.
        ++s.natoms;
        ++nline;
        // Tested before anything is stored, as the arrays hold mxatoms atoms.
        if (s.natoms > mxatoms) quit(" Too Many Atoms ");
        // In version 1 the element comes from the atom name: C1 becomes C, and Cl stays Cl because
        // its second letter is lower case.
        if (version == 1) {
            elem = pad_to(name, 2);
            if ((elem[1] >= 'A' && elem[1] <= 'Z') || (elem[1] >= '0' && elem[1] <= '9')) elem[1] = ' ';
        }
        elem = pad_to(elem, 2);
        std::int64_t z_found = 0;
        // The table runs in order of nuclear charge, so index + 1 is the charge: C at index 5
        // gives 6. Only the table's spelling and all lower case match.
        for (int k = 0; k < 83; ++k) {
            std::string low = car_symbols[k];
            lowcase(low);
            if (elem == car_symbols[k] || elem == low) z_found = k + 1;
        }
        if (z_found == 0) {
            out << fstr("(/,2a)", "  Unknown atomic symbol in CAR file: ", elem);
            fio::close(unit);
            quit("fatal error in routine redcar.");
        }
        if (infinite) {
            out << fstr("(/,2a)", "  Coordinate that is not a finite number in CAR file: ", trim_right(buf));
            fio::close(unit);
            quit("fatal error in routine redcar.");
        }
        if (!count_only) {
            const auto i = s.natoms;
            s.x(1, i) = x;
            s.x(2, i) = y;
            s.x(3, i) = z;
            s.symbol[std::size_t(i - 1)] = pad_to(elem, 8);
            s.charge[std::size_t(i - 1)] = double(z_found);
        }
    }
    // Converts only the atoms added by this call; older ones in the record would otherwise be
    // scaled again.
    if (!count_only)
        for (std::int64_t i = first + 1; i <= s.natoms; ++i)
            for (int k = 1; k <= 3; ++k)
                s.x(k, i) *= angstrom_bohr_car;
    fio::close(unit);
}

// Multiplies by m and folds the first nper components into the cell, give or take tol; the others
// stay as computed. Each atom passes through the local f, so frac may be the same array as xyz.
void xyz2frc(std::int64_t n, std::int64_t nper, double tol, const mat3& m, std::span<const double> xyz,
             std::span<double> frac) {
    for (std::int64_t i = 0; i < n; ++i) {
        double f[3];
        matvec3(m, &xyz[std::size_t(3 * i)], f);
        for (std::int64_t k = 0; k < nper && k < 3; ++k) {
            // Adds the number of whole cells needed to reach zero or above: -1.3 gains 2 and
            // becomes 0.7. With tol = 0.1 a value of -0.05 stays, so atoms near a face are not
            // thrown to the opposite side.
            if (f[k] < -tol) f[k] += std::ceil(-f[k]);
            // The same from above: 2.4 loses 2 and becomes 0.4, while 1.05 stays for tol = 0.1.
            if (f[k] > 1 + tol) f[k] -= std::floor(f[k]);
            // Rounding may leave a tiny negative value at exactly 1 after the shift; it belongs at
            // 0, or equivalent atoms would get different coordinates.
            if (std::abs(f[k] - 1) < 1e-14) f[k] -= 1;
        }
        std::copy_n(f, 3, &frac[std::size_t(3 * i)]);
    }
}

// ---------------------------------------------------------------------------------------------------------
// $coord

namespace {
// What a caller can tell the user about an atom line that could not be read: the word that stands where
// the element symbol belongs (when it is no element) and the line itself.
enum class line_fault { illegal, no_symbol, not_finite };

std::string bad_atom_line(const std::string& line, std::int64_t group_line, const std::string& file,
                          line_fault fault) {
    const std::string where =
        ", in line " + std::to_string(group_line) + " of $coord in " + file + ": " + line;
    // "nan" and "inf" read as numbers, and a word such as 1e999 overflows to infinity; either would only
    // surface much later as a failed symmetry check or a Cholesky factorisation of a NaN matrix.
    if (fault == line_fault::not_finite) return "coordinate is not a finite number" + where;
    // Five words are enough, since the element can only be the first or the fourth.
    std::vector<std::string> words;
    for (std::size_t b = line.find_first_not_of(' '); b != std::string::npos && words.size() < 5;) {
        const std::size_t e = line.find(' ', b);
        words.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        b = e == std::string::npos ? e : line.find_first_not_of(' ', e);
    }
    auto letters = [](const std::string& w) {
        return !w.empty() && std::isalpha(static_cast<unsigned char>(w[0]));
    };
    // A first word that begins with a letter is taken before the fourth. For 0 0 1.4 xq the first
    // is a number, so xq is named.
    std::string element;
    if (!words.empty() && letters(words[0]))
        element = words[0];
    else if (words.size() >= 4 && letters(words[3]))
        element = words[3];
    std::string t = fault == line_fault::no_symbol ? "no element symbol" : "illegal coordinate specification";
    if (!element.empty()) t += ", unknown element \"" + element + "\"";
    return t + where;
}
} // namespace

// Appends the atoms of $coord to s. error is 0 on success, 1 for missing files, groups or
// coordinates, -1 for a bad line or a missing symbol, and -2 when the record is full and grow is
// off. nquest is added to, not reset, so the caller sets its start value.
void rdxyz(std::string_view cntrl, structure& s, std::int64_t& nquest, std::int64_t& error, bool count_only,
           bool grow, std::ostream& out, std::string* why) {
    error = 0;
    if (why) why->clear();
    std::int64_t nline = 0;
    std::int64_t unit = file_utils::getunit(cntrl);
    unit_release hold{unit};
    std::string type;
    std::int64_t found = 0, err = 0;
    typco(cntrl, "$coord ", "type", type, found, err, out);
    if (err != 0) {
        file_utils::releaseunit(unit);
        error = 1;
        return;
    }
    const std::string tval(trim_right(type));
    std::string file;
    {
        std::int64_t ifile = 0, iback = 0;
        file.assign(80, ' ');
        // A car file holds no $coord line of its own: take the name it is referred to by instead of
        // looking for the group inside it.
        const std::int64_t isuch = tval == "car" ? 0 : 1;
        namfil(unit, cntrl, file, "$coord ", 7, "file", 4, isuch, ifile, 1, iback);
        if (isuch == 0 && iback == 0 && ifile == 0) file = pad_to(cntrl, 80);
        if (iback != 0) {
            file_utils::releaseunit(unit);
            error = 1;
            return;
        }
    }
    const std::string fname(trim_right(file));
    const bool given_count_only = count_only;
    bool cnt = count_only;
    // Atoms already in the record; each repeated read goes back to this count.
    const std::int64_t start = s.natoms;
    if (found == 0 || tval == "quivranex") {
        if (!exists(fname)) {
            out << " coordinate input file not found!\n";
            error = 1;
            file_utils::releaseunit(unit);
            return;
        }
        open_formatted(unit, fname);
        // A growing record may need a second pass: the first stores atoms while they fit and
        // counts the rest, the second reads them all into a record of the right size.
        const int passes = (grow && !count_only) ? 2 : 1;
        for (int pass = 1; pass <= passes; ++pass) {
            std::string line(1024, ' ');
            std::int64_t ipos = 0;
            getstr(unit, 1, ipos, line, "$coord");
            // Done in the first pass only, or question marks on the group line would be counted
            // twice.
            if (pass == 1) {
                std::int64_t nq = 0;
                remchr(line, '?', ' ', nq);
                nquest += nq;
                if (nquest >= 1) out << " reading data block $coord from file <" + fname + ">\n";
            }
            std::string buf;
            std::int64_t group_line = 0;
            while (fio::read_line(unit, buf, 1024) == 0) {
                ++group_line;
                wisch(buf);
                if (buf[0] == '$') break;
                if (buf[0] == ' ' || buf[0] == '#') continue;
                const std::string raw(trim_right(buf));
                ++nline;
                ++s.natoms;
                // A count-only read passes this test, because it stores nothing and needs no room.
                if (s.natoms > s.mxatoms && !cnt) {
                    if (!grow) {
                        out << fstr("(a,i5,a,i5)", " number of atoms ", s.natoms,
                                    " exceeds the current limit of ", s.mxatoms);
                        error = -2;
                        file_utils::releaseunit(unit);
                        return;
                    }
                    // From here the pass only counts. cnt also tells the code behind the loop that
                    // a second pass is needed.
                    cnt = true;
                }
                std::string sym(8, ' ');
                double chg = -1;
                // Must run before the coordinates are read, because it takes symbol and label out
                // of buf.
                elmi(buf, sym, chg);
                double c[3];
                bool bad = false, infinite = false;
                const std::string where = number_place("$coord", fname, raw);
                for (double& v : c) {
                    const std::int64_t nlen = next_judged_real(buf, v, "coordinate", where);
                    if (nlen == not_finite_word)
                        infinite = true;
                    else if (nlen < 1)
                        bad = true;
                }
                // When a line has both faults, the unreadable word is the one reported.
                if (bad || infinite) {
                    out << " illegal coordinate specification \n";
                    if (why)
                        *why = bad_atom_line(raw, group_line, fname,
                                             bad ? line_fault::illegal : line_fault::not_finite);
                    error = -1;
                    file_utils::releaseunit(unit);
                    return;
                }
                // A missing symbol does not end the read. The first such line is kept for the
                // message, and the check behind the passes turns the blank symbol into an error.
                if (chg < 0 && why && why->empty())
                    *why = bad_atom_line(raw, group_line, fname, line_fault::no_symbol);
                if (!cnt) {
                    const auto i = s.natoms;
                    s.symbol[std::size_t(i - 1)] = chg < 0 ? std::string(8, ' ') : sym;
                    s.charge[std::size_t(i - 1)] = chg;
                    for (int k = 0; k < 3; ++k)
                        s.x(k + 1, i) = c[k];
                }
            }
            if (pass == 1 && passes == 2) {
                // All atoms fitted and are stored, so the second pass is not needed.
                if (!cnt) break;
                const std::int64_t reached = s.natoms;
                // Set back before the copies, so that the atoms of the first pass are dropped and
                // the second appends from the same place. With start = 2 and 5 atoms in the file,
                // reached is 7 and the second pass fills 3 to 7.
                s.natoms = start;
                structure scratch;
                if (start >= 1) {
                    sys_struct::allocate_struct(s.mxatoms, scratch);
                    sys_struct::copy_struct(s, scratch);
                }
                // The old arrays go only after the earlier atoms are kept in scratch; they are
                // copied back once the larger ones exist.
                sys_struct::deallocate_struct(s);
                sys_struct::allocate_struct(reached, s);
                if (start >= 1)
                    sys_struct::copy_struct(scratch, s);
                else
                    s.natoms = 0;
                fio::rewind(unit);
                cnt = false;
                // nline counts atoms of one pass; zero here keeps the first pass out of it.
                nline = 0;
            }
        }
        fio::close(unit);
    } else if (tval == "car") {
        if (grow && !count_only) {
            // Count first, then size the record to the atoms of the file and read them.
            rdcar(fname, s, std::numeric_limits<std::int64_t>::max(), nline, unit, true, out);
            // The counting call raised natoms; it goes back to start before the atoms are read for
            // good.
            const std::int64_t reached = s.natoms;
            s.natoms = start;
            // The record is replaced only when it is too small; otherwise the atoms go into the
            // room that is there.
            if (reached > s.mxatoms) {
                structure scratch;
                if (start >= 1) {
                    sys_struct::allocate_struct(s.mxatoms, scratch);
                    sys_struct::copy_struct(s, scratch);
                }
                sys_struct::deallocate_struct(s);
                sys_struct::allocate_struct(reached, s);
                if (start >= 1)
                    sys_struct::copy_struct(scratch, s);
                else
                    s.natoms = 0;
            }
            nline = 0;
        }
        rdcar(fname, s, s.mxatoms, nline, unit, cnt, out);
    } else {
        out << fstr("(/,2a,/)", " Error in $coord: unknown coordinate file type ", pad_to(tval, 33));
        file_utils::releaseunit(unit);
        quit("fatal error in routine rdxyz.");
    }
    // A group that was found but holds no atom line counts as an error, not as an empty molecule.
    if (nline == 0) {
        out << " missing coordinates \n";
        error = 1;
    } else if (!given_count_only) {
        // Goes through the whole record, so each atom without a symbol is printed before the call
        // returns -1. A count-only read stored no symbols to look at.
        for (std::int64_t i = 1; i <= s.natoms; ++i)
            if (s.symbol[std::size_t(i - 1)].substr(0, 2) == "  ") {
                out << fstr("(a,i4)", " no element symbol specified for atom ", i);
                error = -1;
            }
    }
    // Keeps the coordinates as they were read; for a periodic structure pbcpostproc replaces this
    // copy.
    std::copy(s.xyz.begin(), s.xyz.end(), s.xyzinp.begin());
    file_utils::releaseunit(unit);
}

// Only nodes that read input do any work here; on the others s stays as it was.
void rdstructure(std::string_view cntrl, const mpiparam& mpinodes, bool periodic, structure& s,
                 std::ostream& out) {
    if (reads_input(mpinodes)) {
        // Starts from an emptied record, because rdxyz appends to whatever atoms it finds there.
        sys_struct::deallocate_struct(s);
        std::int64_t nq = 0, error = 0;
        std::string why;
        rdxyz(cntrl, s, nq, error, false, true, out, &why);
        // A failed read must not leave a run going on a partial or empty molecule.
        if (error != 0)
            quit(" Fatal error in rdstructure <rdxyz>" + (why.empty() ? std::string() : ": " + why));
    }
    if (periodic && reads_input(mpinodes)) {
        bool found = false;
        std::int64_t n = 0;
        mat3 grad{};
        // Lattice vectors take precedence. The gradient argument has to be supplied but is not
        // used for iread = 0.
        rdlatvec(cntrl, 0, found, n, s.latvec, grad);
        if (n >= 1) {
            // n >= 1 without vectors means a periodic run that gives its cell as lengths and
            // angles instead.
            if (!found) {
                s.llatvec = false;
                rdcll(cntrl, 0, n, s.cell);
            }
            if (n >= 1) {
                // Set before pbcpostproc, which folds, centres and searches distances by it.
                s.nper = n;
                pbcpostproc(cntrl, found, s);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Cell and lattice

void rdlatvec(std::string_view cntrl, std::int64_t iread, bool& found, std::int64_t& nper, mat3& latvec,
              mat3& gradient) {
    modtrace("init", "rdlatvec");
    if (iread != 0 && iread != 1) quit(" Invalid value of iread in rdlatvec");
    found = false;
    nper = read_periodic(cntrl);
    const std::int64_t n = nper;
    if (n >= 1) {
        // Starting from unit vectors fills the directions that are not read: with n = 2 the third
        // vector stays (0, 0, 1).
        latvec = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (iread == 1) gradient.fill(0.0);
        const std::string group = iread == 0 ? "$lattice" : "$gradlatt";
        std::string file;
        // A missing group is no error: found stays false, and the caller can turn to the cell
        // parameters.
        if (!group_file(cntrl, group + " ", file, 0)) {
            modtrace("exit", "rdlatvec");
            return;
        }
        if (!exists(file)) quit(" Error reading cell parameters/gradient");
        std::int64_t unit = file_utils::getunit(file);
        unit_release hold{unit};
        open_formatted(unit, file);
        bool ang = false, err = false;
        std::string buf;
        const std::string vectors_in = group + " in " + std::string(trim_right(file));
        // Reads n vectors of n components each, one per data line, into the columns of m. Comments
        // and blank lines do not advance i; a new group or the end of the file before the last
        // vector stops the run.
        auto read_vectors = [&](mat3& m) {
            for (std::int64_t i = 1; i <= n;) {
                if (!next_folded(unit, buf, 512, err)) quit(" Error reading lattice vectors/gradient");
                if (skipped(buf)) continue;
                if (buf[0] == '$') quit(" Error reading lattice vectors/gradient");
                // Preset from m, so the components beyond n keep their values when v is written
                // back.
                double v[3] = {m[3 * (i - 1)], m[3 * (i - 1) + 1], m[3 * (i - 1) + 2]};
                // a lattice vector (or its gradient) that is NaN or an infinity makes no lattice
                std::vector<fref> refs;
                for (std::int64_t k = 0; k < n; ++k)
                    refs.emplace_back(v[k], number_domain::finite(), "lattice vector component", vectors_in);
                if (list_read(buf, refs) != 0) quit(" Error reading lattice vectors/gradient");
                for (int k = 0; k < 3; ++k)
                    m[std::size_t(3 * (i - 1) + k)] = v[k];
                ++i;
            }
        };
        for (;;) {
            if (!next_folded(unit, buf, 512, err)) {
                if (err) quit(" Error reading cell parameters/gradient");
                break;
            }
            // The line was folded to lower case, so the group name matches in either case; a
            // comment that mentions it does not count.
            if (buf[0] == '#' || buf.find(group) == std::string::npos) continue;
            if (iread == 0) {
                ang = buf.find("ang") != std::string::npos;
                read_vectors(latvec);
                found = true;
                break;
            }
            // The gradient group may hold several sets. Each overwrites the one before, so the
            // last set in the file is what the caller gets.
            for (;;) {
                bool got = false;
                while (next_folded(unit, buf, 512, err)) {
                    if (skipped(buf)) continue;
                    // The first data line of a set is consumed here as its heading and not read as
                    // numbers; a $ line ends the group.
                    got = buf[0] != '$';
                    break;
                }
                if (err) quit(" Error reading cell parameters/gradient");
                if (!got) break;
                // Within a set the lattice vectors come first and their gradient after them.
                read_vectors(latvec);
                read_vectors(gradient);
                found = true;
            }
            break;
        }
        file_utils::releaseunit(unit);
        // ang is looked for only on a $lattice line, so gradient data keep the unit of the file.
        if (iread == 0 && ang)
            for (double& v : latvec)
                v *= angstrom_bohr;
    }
    modtrace("exit", "rdlatvec");
}

// cell is assigned only after all checks have passed and is left alone without periodicity.
// Lengths leave in bohr, angles still in degrees; pbcpostproc converts those.
void rdcll(std::string_view cntrl, std::int64_t iread, std::int64_t& nper, std::array<double, 6>& cell) {
    modtrace("init", "rdcll");
    nper = read_periodic(cntrl);
    if (iread != 0 && iread != 1) quit(" Wrong option in rdcll");
    // Values that the file does not give keep these defaults: unit lengths and right angles for a
    // cell, zeros for its gradient.
    std::array<double, 6> c =
        iread == 0 ? std::array<double, 6>{1, 1, 1, 90, 90, 90} : std::array<double, 6>{};
    const std::int64_t n = nper;
    if (n == 0) {
        modtrace("exit", "rdcll");
        return;
    }
    const std::string group = iread == 0 ? "$cell" : "$grdcell";
    std::string file;
    if (!group_file(cntrl, group + " ", file, 1)) quit(" Cell parameters/gradient not found!");
    if (!exists(file)) quit(" Cell parameters/gradient input file not found!");
    std::int64_t unit = file_utils::getunit(file);
    unit_release hold{unit};
    open_formatted(unit, file);
    bool ang = false, full = false, data = false, err = false;
    std::string buf;
    const std::string cell_in = group + " in " + std::string(trim_right(file));
    while (next_folded(unit, buf, 512, err)) {
        // The search goes on after a group was read, so with several groups in the file the last
        // data line wins.
        if (buf[0] == '#' || buf.find(group) == std::string::npos) continue;
        if (buf.find("ang") != std::string::npos) ang = true;
        if (buf.find("fullcell") != std::string::npos) full = true;
        while (next_folded(unit, buf, 512, err)) {
            if (skipped(buf)) continue;
            if (buf[0] == '$') quit(" Error reading cell parameters/gradient");
            // a cell length or angle (or its gradient) that is NaN or an infinity makes no lattice; the
            // signs are judged below, where the gradient may have either
            const std::string_view read_as[] = {"a", "b", "c", "alpha", "beta", "gamma"};
            const auto value = [&](int k) {
                return fref(c[std::size_t(k)], number_domain::finite(), read_as[k], cell_in);
            };
            int ios = 0;
            if (n == 3 || full)
                ios = lread(buf, value(0), value(1), value(2), value(3), value(4), value(5));
            else if (n == 2)
                ios = lread(buf, value(0), value(1), value(5));
            else
                ios = lread(buf, value(0));
            if (ios != 0) quit(" Error reading cell parameters/gradient");
            data = true;
            break;
        }
        // the next search line would clear the flag of a failed read here
        if (err) break;
    }
    if (err) quit(" Error reading cell parameters/gradient");
    file_utils::releaseunit(unit);
    // Catches a file where the group never turned up, or where nothing followed its heading.
    if (!data) quit(" Error reading cell parameters/gradient");
    if (iread == 0) {
        // Signs matter for the cell only, as a gradient component may be negative.
        for (double v : c)
            if (v < 0) quit(" Cell parameters cannot be negative");
        // Only the three lengths are scaled; angles have no length unit.
        if (ang)
            for (int k = 0; k < 3; ++k)
                c[std::size_t(k)] *= angstrom_bohr;
    }
    cell = c;
    modtrace("exit", "rdcll");
}

namespace {
// Cosines of the three angles, sine of gamma, and v, the volume of a cell with these angles and
// unit edges.
struct cell_trig {
    double ca, cb, cg, sg, v;
};
// Wants the angles in radians. Right angles give v = 1, and the cell volume is a b c v.
cell_trig trig(const std::array<double, 6>& cell) {
    cell_trig t{std::cos(cell[3]), std::cos(cell[4]), std::cos(cell[5]), std::sin(cell[5]), 0};
    const double v2 = 1 - t.ca * t.ca - t.cb * t.cb - t.cg * t.cg + 2 * t.ca * t.cb * t.cg;
    // No three edges can enclose such angles: alpha = beta = 30 and gamma = 90 degrees give 1 -
    // 0.75 - 0.75 = -0.5, whose root would be NaN.
    if (v2 < 0) quit("unphysical unit cell dimentions!");
    t.v = std::sqrt(v2);
    return t;
}
} // namespace

// Builds the matrix from fractional to Cartesian coordinates, with a along x, b in the xy plane
// and c taking the rest.
void f2carmat(const std::array<double, 6>& cell, mat3& p) {
    const auto t = trig(cell);
    const double a = cell[0], b = cell[1], c = cell[2];
    // Listed column by column, one cell edge after the other. For b = 4 and gamma = 120 degrees
    // the second column is (-2, 3.464, 0).
    p = {a, 0, 0, b * t.cg, b * t.sg, 0, c * t.cb, c * (t.ca - t.cb * t.cg) / t.sg, c * t.v / t.sg};
}

// The inverse of the f2carmat matrix in closed form, for the same orientation of the edges. If one
// of the two changes, the other has to follow, or converting there and back no longer returns the
// same point.
void c2frcmat(const std::array<double, 6>& cell, mat3& q) {
    const auto t = trig(cell);
    const double a = cell[0], b = cell[1], c = cell[2];
    q = {1 / a,
         0,
         0,
         -t.cg / (a * t.sg),
         1 / (b * t.sg),
         0,
         (t.cg * t.ca - t.cb) / (a * t.v * t.sg),
         (t.cg * t.cb - t.ca) / (b * t.v * t.sg),
         t.sg / (c * t.v)};
}

// Angles in cell are in radians here. frac and xyz must be separate arrays, because each product
// is written straight to its target.
void frac2xyz(std::int64_t n, const std::array<double, 6>& cell, std::span<const double> frac,
              std::span<double> xyz) {
    mat3 p;
    f2carmat(cell, p);
    for (std::int64_t i = 0; i < n; ++i)
        matvec3(p, &frac[std::size_t(3 * i)], &xyz[std::size_t(3 * i)]);
}

// The way back from frac2xyz, except that the first nper components are also folded into the cell
// within tol, so atoms outside it return as their images.
void xyz2frac(std::int64_t n, std::int64_t nper, double tol, const std::array<double, 6>& cell,
              std::span<const double> xyz, std::span<double> frac) {
    mat3 q;
    c2frcmat(cell, q);
    xyz2frc(n, nper, tol, q, xyz, frac);
}

// ---------------------------------------------------------------------------------------------------------
// Periodic completion

double minddist(bool same, std::int64_t p, const double* fi, const double* fj, const mat3& m) {
    // The result is a squared distance, which spares a root for each pair; the caller takes the
    // root once at the end.
    double d[3] = {fi[0] - fj[0], fi[1] - fj[1], fi[2] - fj[2]};
    auto norm2 = [&](const double* v) {
        double c[3];
        matvec3(m, v, c);
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    };
    // For an atom and itself the distance sought is the one to its own nearest image, so the
    // unshifted case is left out. Without periodicity there is no image and the result is 0.
    if (same) {
        if (p <= 0) return 0.0;
        double best = std::numeric_limits<double>::max();
        // Shifts run only along periodic directions: 2 images for p = 1, 8 for p = 2 and 26 for p
        // = 3.
        const int r0 = 1, r1 = p >= 2 ? 1 : 0, r2 = p >= 3 ? 1 : 0;
        for (int s0 = -r0; s0 <= r0; ++s0)
            for (int s1 = -r1; s1 <= r1; ++s1)
                for (int s2 = -r2; s2 <= r2; ++s2) {
                    if (s0 == 0 && s1 == 0 && s2 == 0) continue;
                    const double v[3] = {d[0] + s0, d[1] + s1, d[2] + s2};
                    best = std::min(best, norm2(v));
                }
        return best;
    }
    // Takes the nearest image in fractional coordinates: 0.95 and 0.05 differ by 0.9, which
    // becomes -0.1. Directions without periodicity keep the plain difference.
    for (std::int64_t k = 0; k < p && k < 3; ++k)
        d[k] -= std::round(d[k]);
    return norm2(d);
}

// Completes a periodic record whose atoms, nper and either latvec or cell are set. It first brings
// both kinds of input to the same f2c, c2f, cell and recvec, then folds and centres the atoms, and
// last derives box, metric and shortest distance from the result. Without lattice vectors the
// angles in cell must be in degrees, and a second call would convert them again.
void pbcpostproc(std::string_view cntrl, bool lattice_found, structure& s) {
    s.lfrac = false;
    std::string file;
    if (!group_file(cntrl, "$coord ", file, 0)) quit(" Error reading $coord keyword");
    {
        std::int64_t unit = file_utils::getunit(file);
        open_formatted(unit, file);
        std::string line(1024, ' ');
        std::int64_t ipos = 0;
        getstr(unit, 1, ipos, line, "$coord ");
        file_utils::releaseunit(unit);
        // The keyword has to start its line; a match further along is refused.
        if (ipos != 1) quit(" Keyword $coord not found! ");
        lowcase(line);
        wisch(line);
        if (line.find("frac") != std::string::npos) s.lfrac = true;
    }
    if (lattice_found) {
        double len[3];
        for (int k = 0; k < 3; ++k) {
            len[k] = dnrm2(3, &s.latvec[std::size_t(3 * k)], 1);
            // Lengths divide the scalar products below, so a vanishing vector has to stop the run
            // first.
            if (len[k] < 2.220446049250313e-16) quit(" Wrong cell parameters! ");
        }
        const double* a1 = &s.latvec[0];
        const double* a2 = &s.latvec[3];
        const double* a3 = &s.latvec[6];
        // Each angle lies between the two other edges: alpha between a2 and a3, beta between a1
        // and a3, gamma between a1 and a2.
        const double al = std::acos(ddot(3, a2, 1, a3, 1) / (len[1] * len[2]));
        const double be = std::acos(ddot(3, a1, 1, a3, 1) / (len[2] * len[0]));
        const double ga = std::acos(ddot(3, a1, 1, a2, 1) / (len[1] * len[0]));
        s.f2c = s.latvec;
        s.cell = {len[0], len[1], len[2], al, be, ga};
        // Cross products only for now; they become reciprocal vectors once the volume is known
        // below.
        kreuz(a2, a3, &s.recvec[0]);
        kreuz(a3, a1, &s.recvec[3]);
        kreuz(a1, a2, &s.recvec[6]);
    } else {
        // Must come before the two matrix calls, which take the cosines of these entries directly.
        for (int k = 3; k < 6; ++k)
            s.cell[std::size_t(k)] *= pi / 180.0;
        f2carmat(s.cell, s.f2c);
        c2frcmat(s.cell, s.c2f);
        // Reciprocal vector k is row k of c2f times 2 pi; the indices swap because c2f is stored
        // by columns.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                s.recvec[std::size_t(3 * k + j)] = twopi * s.c2f[std::size_t(3 * j + k)];
        s.latvec = s.f2c;
    }
    s.volume = std::abs(det3(s.f2c));
    if (s.volume < 1e-12) quit("Too small volume of the unit cell");
    // The order matters: after the division the vectors are the rows of c2f, and only then is 2 pi
    // put in. A cube of edge 10 has a2 x a3 = (100, 0, 0) and volume 1000, so c2f gets 0.1 and
    // recvec ends at 0.628.
    if (lattice_found) {
        for (double& v : s.recvec)
            v /= s.volume;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                s.c2f[std::size_t(3 * j + k)] = s.recvec[std::size_t(3 * k + j)];
        for (double& v : s.recvec)
            v *= twopi;
    }
    const std::int64_t n = s.natoms;
    // For fractional input xyz still holds the numbers from the file. They move to frac first,
    // because the product needs separate source and target.
    if (s.lfrac)
        for (std::int64_t i = 1; i <= n; ++i) {
            for (int k = 1; k <= 3; ++k)
                s.f(k, i) = s.x(k, i);
            matvec3(s.f2c, &s.frac[std::size_t(3 * (i - 1))], &s.xyz[std::size_t(3 * (i - 1))]);
        }
    // Taken before folding and centring, so xyzinp keeps the atoms where the input put them, now
    // in Cartesian form.
    std::copy(s.xyz.begin(), s.xyz.end(), s.xyzinp.begin());
    xyz2frc(n, s.nper, 0.1, s.c2f, s.xyz, s.frac);
    // Along directions without periodicity the atoms are shifted together until their mean is 0.5:
    // 0.1 and 0.3 become 0.4 and 0.6. Without atoms there is no mean to divide for.
    if (s.nper <= 2 && n > 0)
        for (std::int64_t k = s.nper + 1; k <= 3; ++k) {
            double mean = 0;
            for (std::int64_t i = 1; i <= n; ++i)
                mean += s.f(k, i);
            mean /= double(n);
            for (std::int64_t i = 1; i <= n; ++i)
                s.f(k, i) += 0.5 - mean;
        }
    // Folding and centring changed frac only, so the Cartesian coordinates are made again to
    // match.
    for (std::int64_t i = 1; i <= n; ++i)
        matvec3(s.f2c, &s.frac[std::size_t(3 * (i - 1))], &s.xyz[std::size_t(3 * (i - 1))]);
    s.iper = {1, s.nper >= 2 ? 1 : 0, s.nper >= 3 ? 1 : 0};
    // The corner at the origin belongs to the cell, so zero is a correct start for both bounds.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int c = 0; c < 8; ++c) {
        // The three bits of c pick the corner: c = 5 is binary 101 and gives (1, 0, 1).
        const double fc[3] = {double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
        double xc[3];
        matvec3(s.f2c, fc, xc);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], xc[k]);
            hi[k] = std::max(hi[k], xc[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        s.boxlen[std::size_t(k)] = hi[k] - lo[k];
        s.boxcen[std::size_t(k)] = lo[k] + s.boxlen[std::size_t(k)] / 2;
    }
    s.boxmax = std::max({s.boxlen[0], s.boxlen[1], s.boxlen[2]});
    // The squared diagonal of the box bounds every shortest distance the search can find.
    s.rmax2 = s.boxlen[0] * s.boxlen[0] + s.boxlen[1] * s.boxlen[1] + s.boxlen[2] * s.boxlen[2];
    const double half[3] = {0.5, 0.5, 0.5};
    matvec3(s.f2c, half, s.cellcen.data());
    // The product of f2c transposed with f2c, so element i, j is the scalar product of lattice
    // vectors i and j.
    dgemm('T', 'N', 3, 3, 3, 1.0, s.f2c.data(), 3, s.f2c.data(), 3, 0.0, s.metric.data(), 3);
    double d2 = s.rmax2;
    // j runs up to i itself, so the distance from an atom to its own images counts; a single atom
    // in a small cell is then limited by the cell. Without atoms rmin is the box diagonal.
    for (std::int64_t i = 1; i <= n; ++i)
        for (std::int64_t j = 1; j <= i; ++j)
            d2 = std::min(d2, minddist(i == j, s.nper, &s.frac[std::size_t(3 * (i - 1))],
                                       &s.frac[std::size_t(3 * (j - 1))], s.f2c));
    s.rmin = std::sqrt(d2);
}

} // namespace qx
