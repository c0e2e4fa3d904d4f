/*
 * Supplies the attributes of the atoms and works out and prints quantities built on them. Masses,
 * isotopes, gyromagnetic ratios and nuclear charges are first looked up by element symbol;
 * setatattrib then lays the values given in the control file over them, while rvdwin does the
 * reverse and fills from a table only the radii its data group leaves open. The geometry routines
 * take coordinates as one flat array, x, y and z of an atom in succession: cmass gives the centre
 * of mass, and inert builds on it for the inertia tensor and the principal axes. prntstructure
 * only reads the finished structure and writes it out.
 */
#include "utilmod/atom_attrib.hpp"

#include "utilib/finite_numbers.hpp"

#include "algebralib/diag_step.hpp"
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
#include "utilmod/atoms_io.hpp"
#include "utilmod/structure_io.hpp"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace qx {

namespace {

// Indexed by nuclear charge minus one, so that masses[0] belongs to charge 1 and masses[102] to
// charge 103. defmss checks that range before it looks here.
constexpr double masses[103] = {
    1.00797, 4.0026,  6.939,   9.0122,  10.811,  12.01115, 14.0067, 15.9994, 18.9984, 20.183,  22.9898,
    24.312,  26.9815, 28.086,  30.9738, 32.064,  35.453,   39.948,  39.102,  40.08,   44.956,  47.9,
    50.942,  51.996,  54.938,  55.85,   58.9332, 58.71,    63.54,   65.37,   69.72,   72.59,   74.9216,
    78.96,   79.909,  83.8,    85.47,   87.62,   88.905,   91.22,   92.906,  95.94,   99.0,    101.07,
    102.905, 106.4,   107.87,  112.4,   114.82,  118.69,   121.75,  127.6,   126.904, 131.3,   132.905,
    137.33,  138.91,  140.115, 140.908, 144.24,  146.92,   150.36,  151.965, 157.25,  158.925, 162.5,
    164.93,  167.26,  168.93,  173.04,  174.97,  178.49,   180.95,  183.85,  186.21,  190.2,   192.22,
    195.08,  196.97,  200.59,  204.38,  207.2,   208.98,   208.98,  209.99,  222.02,  223.02,  226.03,
    227.03,  232.04,  231.04,  238.03,  237.0482, 244.0,   243.0,   247.0,   247.0,   251.0,   252.0,
    257.0,   258.0,   259.0,   262.0};

// Mass number of the isotope used by default, indexed by nuclear charge minus one. A 0, as for the
// charges 85, 98 and 100, means that there is none, and defgyro then asks for no gyromagnetic
// ratio.
constexpr std::int64_t isotopes[100] = {
    1,   3,   7,   9,   11,  13,  14,  17,  19,  21,  23,  25,  27,  29,  31,  33,  35,  39,  41,  43,
    45,  47,  51,  53,  55,  57,  59,  61,  63,  67,  69,  73,  75,  77,  79,  83,  85,  87,  89,  91,
    93,  95,  99,  101, 103, 105, 107, 111, 115, 119, 121, 125, 127, 129, 133, 137, 139, 139, 141, 143,
    145, 147, 153, 157, 159, 163, 165, 167, 169, 173, 175, 177, 181, 183, 187, 189, 193, 195, 197, 199,
    205, 207, 209, 209, 0,   211, 212, 225, 227, 229, 231, 235, 237, 239, 243, 247, 249, 0,   253, 0};

// Radii in angstrom, indexed by the nuclear charge itself: slot 0 serves charge 0 and the last
// slot charge 103. This differs from the two tables above, which are shifted by one. Carbon,
// charge 6, has 1.7 here.
constexpr float radii_a[104] = {
    0.0f, 1.2f,  1.4f,  1.82f, 2.0f,  2.0f,  1.7f,  1.55f, 1.52f, 1.47f, 1.54f, 2.27f, 1.73f, 1.9f,  2.1f,
    1.8f, 1.8f,  1.75f, 1.88f, 2.75f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  1.63f, 1.4f,
    1.39f, 1.87f, 2.0f, 1.85f, 1.9f,  1.85f, 2.02f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,
    2.0f, 1.63f, 1.72f, 1.58f, 1.93f, 2.17f, 2.0f,  2.06f, 1.98f, 2.16f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,
    2.0f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,
    2.0f, 2.0f,  2.0f,  1.72f, 1.66f, 1.55f, 1.96f, 2.02f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,
    2.0f, 2.0f,  1.86f, 2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f};

// The second set of radii, with the same unit and indexing as radii_a, used by rvdwin when table_a
// is false. Carbon has 0.7 here.
constexpr float radii_b[104] = {
    0.0f,  0.35f, 0.4f,  1.45f, 1.05f, 0.85f, 0.7f,  0.65f, 0.6f,  0.5f,  0.55f, 1.8f,  1.5f,  1.25f, 1.1f,
    1.0f,  1.0f,  1.0f,  0.9f,  2.2f,  1.8f,  1.6f,  1.4f,  1.35f, 1.4f,  1.4f,  1.4f,  1.35f, 1.35f, 1.35f,
    1.35f, 1.3f,  1.25f, 1.15f, 1.15f, 1.15f, 1.2f,  2.35f, 2.0f,  1.8f,  1.55f, 1.45f, 1.45f, 1.35f, 1.3f,
    1.35f, 1.4f,  1.6f,  1.55f, 1.55f, 1.45f, 1.45f, 1.4f,  1.4f,  1.4f,  2.6f,  2.15f, 1.95f, 1.85f, 1.85f,
    1.85f, 1.85f, 1.85f, 1.85f, 1.8f,  1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.55f, 1.45f, 1.35f,
    1.35f, 1.3f,  1.35f, 1.35f, 1.35f, 1.5f,  1.9f,  1.8f,  1.6f,  1.9f,  1.9f,  1.9f,  2.9f,  2.15f, 1.95f,
    1.8f,  1.8f,  1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f};

// Looks up the nuclear charge of a symbol and has a side effect callers rely on: the first two
// characters are written back as nugrep left them, so a one-letter symbol comes out at least two
// characters long. Characters beyond the second are kept. z starts at -1, which the callers treat
// as no element.
std::int64_t charge_of(std::string& symbol) {
    std::string two = pad_to(symbol, 2);
    std::int64_t z = -1;
    nugrep(two, z);
    symbol.replace(0, 2, two);
    return z;
}

} // namespace

// Sets the default mass of each atom from its symbol. The symbols are not const because charge_of
// may rewrite them. With iprint at 0 or below no table is printed, but the warning about a charge
// beyond the list is still written.
void defmss(std::span<double> mass, std::span<std::string> symbol, std::int64_t natoms, std::int64_t iprint,
            std::ostream& out) {
    if (iprint > 0) out << fstr("(/,22x,14('-'),/,22x,'atomic weights',/,22x,14('-'),/)");
    for (std::int64_t i = 0; i < natoms; ++i) {
        const std::int64_t z = charge_of(symbol[std::size_t(i)]);
        // Stands for atoms without a tabulated mass, that is charges below 1 or above 103. It is
        // tiny but not zero, so such an atom hardly shifts a centre of mass, while a division by
        // the total mass stays defined even if there are no other atoms.
        double m = 1.0e-16;
        if (z >= 1 && z <= 103) m = masses[z - 1];
        else if (z > 103)
            out << lstr(" WARNING : atomic masses for charge > ", 103, " not yet catalogued ! ");
        mass[std::size_t(i)] = m;
        if (iprint > 0) out << fstr("(10x,i5,5x,a2,8x,f15.5)", i + 1, symbol[std::size_t(i)].substr(0, 2), m);
    }
}

// Sets the default isotope and its gyromagnetic ratio for each atom. Both stay 0 when the charge
// is 0 or less, when the charge is beyond the table, or when the table has no isotope for it.
void defgyro(std::span<std::int64_t> ncisotope, std::span<double> gyro, std::span<std::string> symbol,
             std::int64_t natoms, std::int64_t iprint, std::ostream& out) {
    if (iprint > 0) out << fstr("(/,22x,14('-'),/,24x,'ncisotopes',/,22x,14('-'),/)");
    for (std::int64_t i = 0; i < natoms; ++i) {
        const std::int64_t z = charge_of(symbol[std::size_t(i)]);
        std::int64_t a = 0;
        double g = 0;
        if (z > 118) {
            out << fstr("(a,i3,a)", " WARNING : ncisotopes for charge > ", 118, " not yet catalogued!");
        } else if (z > 0) {
            // The table ends at charge 100. Charges 101 to 118 therefore get 0 without a warning;
            // the message above starts at 119.
            a = z <= 100 ? isotopes[z - 1] : 0;
            // gyromag is asked only for a real mass number; otherwise the ratio remains 0.
            if (a != 0) g = gyromag(a, z);
        }
        ncisotope[std::size_t(i)] = a;
        gyro[std::size_t(i)] = g;
        if (iprint > 0)
            out << fstr("(10x,i5,5x,a2,8x,i5,8x,f15.5)", i + 1, symbol[std::size_t(i)].substr(0, 2), a, g);
    }
}

// Fills mass, charge, isotope and gyromagnetic ratio of the structure: defaults first, then
// whatever the control file sets explicitly. On a process that does not read input it returns at
// once and leaves s as it was.
void setatattrib(std::string_view cntrl, const mpiparam& mpinodes, structure& s, std::ostream& out) {
    if (!reads_input(mpinodes)) return;
    std::error_code ec;
    // With ec passed in, exists reports a failed query as false and does not throw, so an
    // unreadable path ends in the same message as a missing file.
    if (!std::filesystem::exists(std::string(trim_right(cntrl)), ec)) quit(" Input file not found!");
    const std::int64_t n = s.natoms;
    // The defaults have to be in place before the arrays for ratdat are filled from them below.
    defmss(s.mass, s.symbol, n, 0, out);
    defgyro(s.ncisotope, s.gyromag, s.symbol, n, 0, out);
    for (std::int64_t i = 0; i < n; ++i) s.charge[std::size_t(i)] = double(charge_of(s.symbol[std::size_t(i)]));
    atoms_data d;
    d.prepare(n);
    // The arrays of atoms_data count atoms from 1 and those of the structure from 0, hence the
    // shift by one here and in the loop after ratdat.
    for (std::int64_t i = 1; i <= n; ++i) {
        d.atchg[std::size_t(i)] = s.charge[std::size_t(i - 1)];
        d.atmass[std::size_t(i)] = s.mass[std::size_t(i - 1)];
        d.atiso[std::size_t(i)] = s.ncisotope[std::size_t(i - 1)];
        d.atgyro[std::size_t(i)] = s.gyromag[std::size_t(i - 1)];
    }
    std::int64_t iprlev = 0, ierror = 0;
    // Besides values, ratdat delivers a flag per atom and attribute that tells whether the value
    // was set; the loop below goes by these flags.
    ratdat(iprlev, std::span<const std::string>(s.symbol.data(), std::size_t(n)), cntrl, d, ierror, 6);
    if (ierror != 0) quit(" Fatal error in <setatattrib> ");
    for (std::int64_t i = 1; i <= n; ++i) {
        const auto si = std::size_t(i), a = std::size_t(i - 1);
        // Each attribute has its own flag and is copied only when that is raised, so an atom for
        // which only a mass was given keeps its default charge, isotope and ratio.
        if (d.ichgset[si]) s.charge[a] = d.atchg[si];
        // isotop marks a mass that does not come from the default table: 0 for the default, 1 once
        // ratdat has set one. prntstructure shows it in its last column.
        s.isotop[a] = 0;
        if (d.imasset[si]) {
            s.mass[a] = d.atmass[si];
            s.isotop[a] = 1;
        }
        if (d.iisoset[si]) s.ncisotope[a] = d.atiso[si];
        if (d.igyroset[si]) s.gyromag[a] = d.atgyro[si];
    }
}

// Determines one radius per atom. A radius in the group $vdw_radii comes first and is stored as
// written; atoms it does not cover get one from radii_a or radii_b, converted to bohr. The group
// is a free sequence of symbol and number pairs over any number of lines, ended by the next word
// that begins with "$".
void rvdwin(std::int64_t unit, std::string_view file, std::span<double> radius, std::span<std::string> symbol,
            std::int64_t natoms, bool table_a, std::ostream& out) {
    if (iopend(unit, file) != 0) quit("fatal erro in rvdwin.");
    // Marks each atom as having no radius yet. A radius accepted from the file is greater than 0,
    // so -1 cannot be confused with one.
    for (std::int64_t i = 0; i < natoms; ++i) radius[std::size_t(i)] = -1;
    std::string line(1024, ' ');
    std::int64_t count = 0;
    getgrp(unit, 1, 1, count, line, "$vdw_radii");
    if (count == 1) {
        std::int64_t nq = 0;
        remchr(line, '?', ' ', nq);
        lowcase(line);
        // "$vdw_radii" is 10 characters long. The search for words starts behind it, as the
        // keyword itself begins with "$" and would end the group at once.
        std::int64_t start = 10;
        bool done = false;
        while (!done) {
            std::int64_t ib = 0, ie = 0;
            // ib and ie are the first and last column of the word, counted from 1, and ib = 0
            // means that the line has no further word. The - 1 in the accesses below turns them
            // into string positions.
            nextwd(line, start, ib, ie);
            // A word beginning with "#" makes the rest of the line a comment, so both cases move
            // on to the next line.
            if (ib == 0 || line[std::size_t(ib - 1)] == '#') {
                std::string buf;
                // The group has to be closed by a later "$" word; if the file ends or cannot be
                // read before that, the run stops.
                if (fio::read_line(unit, buf, 1024) != 0) {
                    out << fstr("(/,' EOF while reading data group $vdw_radii',/)");
                    fio::close(unit);
                    quit("fatal error in rvdwin.");
                }
                line = buf;
                lowcase(line);
                // On a continuation line the search begins at the first column, as there is no
                // keyword to step over.
                start = 0;
                continue;
            }
            std::string word = line.substr(std::size_t(ib - 1), std::size_t(ie - ib + 1));
            if (word[0] == '$') break;
            // Moves only past the symbol and not past its number. In "c 1.7" the next word found
            // is therefore "1.7", which the length test below passes over because it has more than
            // two characters.
            start = ie;
            if (word.size() > 2) continue;
            std::string sym = pad_to(word, 2);
            const std::int64_t z = nuchar(sym);
            if (z < 0) continue;
            // Looks for the first atom of this element. If there is none, the entry is skipped
            // before its number is read, so a list may cover elements the molecule does not
            // contain.
            std::int64_t first = -1;
            for (std::int64_t i = 0; i < natoms && first < 0; ++i) {
                std::string t = pad_to(symbol[std::size_t(i)], 2);
                if (nuchar(t) == z) first = i;
            }
            if (first < 0) continue;
            // ie counts from 1, so as a string position it is the character directly behind the
            // symbol.
            std::string rest = line.substr(std::size_t(ie));
            double v = 0;
            std::int64_t nlen = 0;
            // a radius of 0 or less is passed over; NaN, an infinity or 1e999 is no radius at all
            nlen = next_real_in(rest, v, number_domain::finite(), "radius", number_place("$vdw_radii", file, line));
            if (nlen < 1 || v <= 0) continue;
            // Atoms before first were already found not to match. An element listed twice ends up
            // with the later radius.
            for (std::int64_t i = first; i < natoms; ++i) {
                std::string t = pad_to(symbol[std::size_t(i)], 2);
                if (nuchar(t) == z) radius[std::size_t(i)] = v;
            }
        }
    }
    fio::close(unit);
    for (std::int64_t i = 0; i < natoms; ++i) {
        // Has a radius from the file, which the table must not overwrite.
        if (radius[std::size_t(i)] >= 0) continue;
        std::string t = pad_to(symbol[std::size_t(i)], 2);
        const std::int64_t z = nuchar(t);
        // Symbols without a table entry get the radius of a typical heavy atom.
        const float r = z >= 0 ? (table_a ? radii_a[z] : radii_b[z]) : 2.0f;
        // The tables and the fallback of 2.0 are in angstrom and the result is in bohr: carbon
        // from radii_a gives 1.7 / 0.529 = about 3.21.
        radius[std::size_t(i)] = double(r) / bohr_angstrom_1986;
    }
}

// Mass-weighted mean of the positions. With use_mask only atoms whose mask value is exactly 1
// count; without it the mask is not touched and may be empty. Masses 1 and 3 at x = 0 and x = 4
// give xc = 12 / 4 = 3.
void cmass(std::span<const double> xyz, std::span<const double> mass, std::int64_t natoms, double& xc, double& yc,
           double& zc, bool use_mask, std::span<const std::int64_t> mask) {
    double sm = 0, sx = 0, sy = 0, sz = 0;
    for (std::int64_t i = 0; i < natoms; ++i) {
        if (use_mask && mask[std::size_t(i)] != 1) continue;
        const double m = mass[std::size_t(i)];
        sm += m;
        sx += m * xyz[std::size_t(3 * i)];
        sy += m * xyz[std::size_t(3 * i + 1)];
        sz += m * xyz[std::size_t(3 * i + 2)];
    }
    // The total mass must not be 0. With no atom selected this is 0 / 0 and the three results are
    // NaN.
    xc = sx / sm;
    yc = sy / sm;
    zc = sz / sm;
}

// Writes the structure as tables and changes nothing in it. The accessors x and f count atoms and
// components from 1, the plain arrays from 0. For nper below 1 the output ends after the two
// centres; the cell, the lattice vectors and, on request through ifrac, the fractional coordinates
// follow only for periodic systems.
void prntstructure(std::int64_t ifrac, const structure& s, std::ostream& out) {
    std::ostream& o = out;
    const std::string rule = "+--------------------------------------------------+";
    o << fstr("(/,/,3(14x,a,/))", rule, "| Atomic coordinate, charge and isotop information |", rule);
    o << fstr("(20x,a,12x,a)", "atomic coordinates", "atom    charge  isotop");
    const std::int64_t n = s.natoms;
    for (std::int64_t i = 1; i <= n; ++i)
        o << fstr("(6x,3f14.8,4x,a2,1x,f9.3,i6)", s.x(1, i), s.x(2, i), s.x(3, i),
                  s.symbol[std::size_t(i - 1)].substr(0, 2), s.charge[std::size_t(i - 1)], s.isotop[std::size_t(i - 1)]);
    o << "\n";
    // Sums for two centres in one pass: cm and sm weight the positions with the masses, cz and sz
    // with the nuclear charges.
    double cm[3] = {0, 0, 0}, cz[3] = {0, 0, 0}, sm = 0, sz = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        const double m = s.mass[std::size_t(i - 1)], z = s.charge[std::size_t(i - 1)];
        sm += m;
        sz += z;
        for (int k = 0; k < 3; ++k) {
            cm[k] += m * s.x(k + 1, i);
            cz[k] += z * s.x(k + 1, i);
        }
    }
    o << fstr("(7x,a,3f14.8)", "center of nuclear mass  :", cm[0] / sm, cm[1] / sm, cm[2] / sm);
    o << fstr("(7x,a,3f14.8)", "center of nuclear charge:", cz[0] / sz, cz[1] / sz, cz[2] / sz);
    const std::int64_t p = s.nper;
    if (p < 1) return;
    o << fstr("(/,/,3(14x,a,/))", rule, "| Periodic system found: PBC structure information |", rule);
    o << fstr("(27x,a)", "Cell parameters (au,deg.)");
    const std::string r = fstr("(3x,'+',73a,'+')", std::vector<std::string>(73, "-"));
    // The cell angles are held in radians and printed in degrees.
    constexpr double deg = 180.0 / std::numbers::pi;
    if (p <= 3) {
        o << r;
        // The columns follow the periodicity: three lengths and three angles, two lengths and
        // gamma, or one length. gamma is in cell[5] in the two-dimensional case as well, so the
        // slots do not move with the number of dimensions.
        if (p == 3)
            o << fstr("(3x,a,6x,a,11x,a,11x,a,7x,a5,5x,a4,4x,a5,6x,a)", "|", "|a|", "|b|", "|c|", "alpha", "beta",
                      "gamma", "|");
        else if (p == 2)
            o << fstr("(3x,a,6x,a,11x,a,11x,a,34x,a)", "|", "|a|", "|b|", "gamma", "|");
        else
            o << fstr("(3x,a,6x,a,64x,a)", "|", "|a|", "|");
        o << r;
        if (p == 3)
            o << fstr("(3x,3f14.8,3f9.3)", s.cell[0], s.cell[1], s.cell[2], s.cell[3] * deg, s.cell[4] * deg,
                      s.cell[5] * deg);
        else if (p == 2)
            o << fstr("(3x,2f14.8,4x,f9.3)", s.cell[0], s.cell[1], s.cell[5] * deg);
        else
            o << fstr("(3x,f14.8)", s.cell[0]);
        o << r;
    }
    if (p == 3) o << fstr("(/,7x,a,f16.4)", "Volume of the unit cell (au): ", s.volume);
    o << fstr("(/,7x,a,f16.4)", "Shortest interatomic distance (bohr): ", s.rmin);
    o << fstr("(/,7x,a,i2,a)", "Periodicity in", p, " dimensions");
    const char* lab[3] = {"a", "b", "c"};
    o << fstr("(/,7x,a)", "Direct space cell vectors (au):");
    // A periodicity above 3 still prints three vectors, since there are only three labels. Vector
    // k takes the elements 3k to 3k + 2.
    for (std::int64_t k = 0; k < std::min<std::int64_t>(p, 3); ++k)
        o << fstr("(12x,a4,3f16.8)", lab[k], s.latvec[std::size_t(3 * k)], s.latvec[std::size_t(3 * k + 1)],
                  s.latvec[std::size_t(3 * k + 2)]);
    o << fstr("(/,7x,a)", "Reciprocal space cell vectors (au):");
    for (std::int64_t k = 0; k < std::min<std::int64_t>(p, 3); ++k)
        o << fstr("(12x,a4,3f16.8)", lab[k], s.recvec[std::size_t(3 * k)], s.recvec[std::size_t(3 * k + 1)],
                  s.recvec[std::size_t(3 * k + 2)]);
    if (ifrac >= 1) {
        o << fstr("(/,3(14x,a,/))", rule, "|        Fractional crystal coordinates            |", rule);
        o << fstr("(16x,a,12x,a)", "atom", "fractional coordinates");
        for (std::int64_t i = 1; i <= n; ++i)
            o << fstr("(18x,a2,3f14.8)", s.symbol[std::size_t(i - 1)].substr(0, 2), s.f(1, i), s.f(2, i), s.f(3, i));
    }
}

// Computes centre of mass, principal moments and principal axes and, with transform, moves the
// coordinates into that frame. cm, eval and evec are set in either case; xyz changes only with
// transform. evec holds one axis after the other: axis k is evec[3k] to evec[3k + 2] and belongs
// to eval[k]. symbol is used only for printing.
void inert(std::span<double> xyz, std::span<const double> mass, double cm[3], double evec[9], double eval[3],
           std::int64_t n, std::span<const std::string> symbol, bool use_mask,
           std::span<const std::int64_t> mask, bool transform, bool print, std::ostream& out) {
    std::ostream& o = out;
    cmass(xyz, mass, n, cm[0], cm[1], cm[2], use_mask, mask);
    double t[6] = {0, 0, 0, 0, 0, 0};
    for (std::int64_t i = 0; i < n; ++i) {
        if (use_mask && mask[std::size_t(i)] != 1) continue;
        const double m = mass[std::size_t(i)];
        const double dx = xyz[std::size_t(3 * i)] - cm[0], dy = xyz[std::size_t(3 * i + 1)] - cm[1],
                     dz = xyz[std::size_t(3 * i + 2)] - cm[2];
        // t is the lower triangle of the symmetric tensor, stored row by row: xx, xy, yy, xz, yz,
        // zz. The diagonal thus sits at 0, 2 and 5. Two atoms of mass 1 at z = +1 and z = -1 give
        // xx = yy = 2 and zz = 0.
        t[0] += m * (dy * dy + dz * dz);
        t[1] -= m * dx * dy;
        t[2] += m * (dz * dz + dx * dx);
        t[3] -= m * dx * dz;
        t[4] -= m * dy * dz;
        t[5] += m * (dx * dx + dy * dy);
    }
    if (print) {
        o << "\n" << lstr("        -----------------") << lstr("        tensor of inertia")
          << lstr("        -----------------");
        o << fstr("(5x,3f11.5)", t[0]) << fstr("(5x,3f11.5)", t[1], t[2]) << fstr("(5x,3f11.5)", t[3], t[4], t[5]);
    }
    // Unit matrix: the positions 0, 4 and 8 are its diagonal. It is the final answer when the
    // tensor is diagonal already.
    for (int k = 0; k < 9; ++k) evec[k] = (k % 4 == 0) ? 1.0 : 0.0;
    // Elements 1, 3 and 4 are the off-diagonal ones. If they vanish to within 1e-12 the Cartesian
    // axes are the principal axes and the diagonalisation is skipped.
    if (std::sqrt(t[1] * t[1] + t[3] * t[3] + t[4] * t[4]) > 1.0e-12) {
        std::int64_t ierr = 0;
        erduw(t, evec, 3, 1.0e-12, ierr);
        if (ierr != 0) quit("in subroutine inert !");
    }
    // On both paths the moments now stand on the diagonal of t: erduw leaves them there, and a
    // tensor that needed no diagonalisation had them there from the start.
    eval[0] = t[0];
    eval[1] = t[2];
    eval[2] = t[5];
    // Called before and after the reordering. It captures by reference, so each call prints the
    // values as they are at that moment.
    auto print_pairs = [&]() {
        o << fstr("(5x,3f11.5,/)", eval[0], eval[1], eval[2]);
        o << fstr("(3(5x,3f11.5,/))", std::span<const double>(evec, 9));
    };
    if (print) {
        o << "\n" << lstr("   ----------------------------------------")
          << lstr("   eigenvalues & -vectors of inertia tensor") << lstr("   ----------------------------------------");
        print_pairs();
    }
    // Principal axis k follows Cartesian axis k: for row k pick, among columns k..3, the one with the
    // largest absolute component (the first one on a tie) and exchange it into place.
    for (int k = 0; k < 3; ++k) {
        int best = k;
        for (int j = k + 1; j < 3; ++j)
            if (std::abs(evec[3 * j + k]) > std::abs(evec[3 * best + k])) best = j;
        if (best != k) {
            // Axis and moment are exchanged together, otherwise eval[k] would no longer belong to
            // axis k.
            for (int r = 0; r < 3; ++r) std::swap(evec[3 * k + r], evec[3 * best + r]);
            std::swap(eval[k], eval[best]);
        }
    }
    // For orthonormal axes this is +1 or -1. Each exchange above flips the sign, and -1 means that
    // the axes form a left-handed system.
    const double det = evec[0] * (evec[4] * evec[8] - evec[7] * evec[5]) -
                       evec[1] * (evec[3] * evec[8] - evec[6] * evec[5]) +
                       evec[2] * (evec[3] * evec[7] - evec[6] * evec[4]);
    if (print) o << fstr("(/,2x,2a,f9.5)", "DETERMINANT of reordered ", "matrix of eigenvectors of inertia :", det);
    // Reversing all three axes changes the sign of the determinant, and a reversed axis is still a
    // principal axis. Without this step the transformation would mirror the molecule and turn a
    // chiral one into its opposite. The determinant printed above is the one before the reversal.
    if (det < 0)
        for (int k = 0; k < 9; ++k) evec[k] = -evec[k];
    if (print) {
        o << fstr("(/,1(3x,a))", "--------------------------------------------------",
                  "reordered eigenvalues & -vectors of inertia tensor",
                  "--------------------------------------------------");
        print_pairs();
    }
    if (!transform) return;
    if (print) {
        o << fstr("(/,a,3f20.14)", " center of mass : ", cm[0], cm[1], cm[2]) << "\n";
        o << lstr("         --------------------------") << lstr("         center of mass coordinates")
          << lstr("         --------------------------");
    }
    // Moves each atom, including those the mask left out of the centre and the tensor, so that the
    // molecule stays in one piece.
    for (std::int64_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) xyz[std::size_t(3 * i + k)] -= cm[k];
        if (print)
            o << fstr("(i5,1x,a2,3f20.14)", i + 1, pad_to(symbol[std::size_t(i)], 2), xyz[std::size_t(3 * i)],
                      xyz[std::size_t(3 * i + 1)], xyz[std::size_t(3 * i + 2)]);
    }
    if (print)
        o << fstr("(/,1(3x,a))", "---------------------------------------------------",
                  "center of mass coordinates in principal axis system",
                  "---------------------------------------------------");
    for (std::int64_t i = 0; i < n; ++i) {
        // The old coordinates are copied first, because the loop below overwrites them one by one
        // while each new component still needs all three.
        const double x = xyz[std::size_t(3 * i)], y = xyz[std::size_t(3 * i + 1)], z = xyz[std::size_t(3 * i + 2)];
        // The new component k is the projection of the shifted position onto axis k. It is correct
        // only after the shift in the loop before, as the rotation is about the origin.
        for (int k = 0; k < 3; ++k) xyz[std::size_t(3 * i + k)] = evec[3 * k] * x + evec[3 * k + 1] * y + evec[3 * k + 2] * z;
        if (print)
            o << fstr("(i5,1x,a2,3f20.14)", i + 1, pad_to(symbol[std::size_t(i)], 2), xyz[std::size_t(3 * i)],
                      xyz[std::size_t(3 * i + 1)], xyz[std::size_t(3 * i + 2)]);
    }
}

} // namespace qx
