/*
 * Writes a topology as text sections under keywords and reads it back. topology_text and outtopo
 * produce the file; intopo finds each section through rdhead, reads its numbers through
 * topo_reader and stops the run when one does not fit the atoms or capacities at hand. rdnxt12
 * takes only the 1-2 neighbours, or only their counts, and has the bond list made from them;
 * counts_only_topology tells which of the two forms a file has. Angles are degrees in the file and
 * radians in memory. The topology passed to a reader must already be allocated, with natoms set.
 */
#include "ufflib/topology_file.hpp"

#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/text_lines.hpp"
#include "ufflib/typing.hpp"
#include "ufflib/uff_stop.hpp"
#include "ufflib/whole_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qx::uff {

namespace {

constexpr double pi = 3.141592653589793;

std::size_t ix(std::int64_t i) {
    return static_cast<std::size_t>(i - 1);
}

// A number of the topology file with its domain and name: an integer (an atom, a count, a type code:
// its range is judged against the coordinates after the read) or a real.
struct whole {
    // Refers to the caller's variable, so the read stores straight into it; the variable must
    // outlive the read.
    std::int64_t& v;
    const char* field;
    whole(std::int64_t& value, const char* name) : v(value), field(name) {}
    fref ref(std::string_view in) const { return fref(v, number_domain::integer(), field, in); }
};
// A real with its accepted domain, which comes either from a quantity of the file or from the
// caller, as for the bond numbers of an angle, where any finite value is read first and its range
// judged later.
struct real {
    double& v;
    number_domain d;
    const char* field;
    real(double& value, const number_domain& domain, const char* name) : v(value), d(domain), field(name) {}
    // A quantity of the file, taken where its field holds it.
    real(double& value, const quantity& q, const char* name) : real(value, q.accepted(), name) {}
    // Keeps only a pointer to the quantity's name, so the quantity has to outlive this object.
    real(double& value, const quantity& q) : real(value, q.accepted(), q.name.data()) {}
    fref ref(std::string_view in) const { return fref(v, d, field, in); }
};

// A value in its quantity's field, after a blank, or a stop: written as asterisks or as zero, the next run
// could not read it back (or would read another value).
void put(std::string& out, const quantity& q, double value, const lazy_text& what) {
    // The value is tested before anything of it is appended. The description in what is turned
    // into text only on a refusal, so values that fit do not pay for building it.
    if (!q.writable(value)) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.10g", value);
        stop_run(fstr("(a)", "<UFF<-outtopo> " + what.str() + ": " + std::string(q.name) + " " + shown + " " +
                                 q.refusal(value) + ", beyond the field " + std::string(q.descriptor) +
                                 " of the topology file"),
                 "ERROR: topology value beyond its field");
    }
    out += ' ';
    q.write_to(out, value);
}
// The integer columns that open a row, without the record's end; its reals follow through put.
template <class... A> void open_row(std::string& out, std::string_view format, const A&... a) {
    // fappend closes the record with a line end; removing it lets put add the reals to the same
    // row, and the caller then ends the line.
    fappend(out, format, a...);
    out.pop_back();
}
std::string atoms_text(std::int64_t i, std::int64_t j) {
    return "atoms " + std::to_string(i) + " and " + std::to_string(j);
}

// The lines of a topology file with a read position, read as a sequential file is.
struct topo_reader {
    std::string file;
    std::vector<std::string> lines;
    // Index of the line the next read starts on; equal to lines.size() at the end of the file.
    std::size_t next = 0;

    // The whole file is held in memory, uncut, so that head can search it again from the top for
    // every section.
    explicit topo_reader(const std::string& name) : file(name) {
        bool exists = false;
        lines = read_text_lines(name, exists);
        if (!exists) stop_run(fstr("(a)", "<UFF<-intopo> can't open topology file !"));
    }

    // Rewinds and stops after the first line whose first 80 characters contain key.
    void head(std::string_view key) { next = rdhead(lines, key); }

    // Hands list_read one line per call and moves on, so a read that needs more values than a line
    // holds continues on the next one. The record is a view into lines, which must therefore stay
    // unchanged during a read.
    static int source(void* ctx, std::string_view& rec) {
        auto* r = static_cast<topo_reader*>(ctx);
        if (r->next >= r->lines.size()) return iostat_end;
        rec = r->lines[r->next++];
        return iostat_ok;
    }

    // The place of a section's numbers in the messages of the reading layer.
    std::string place(std::string_view what) const { return std::string(trim_right(what)) + " in " + file; }

    // One list-directed read, starting on the next line. Each number is read with what it may be: a real
    // that is not finite (nan, inf, an exponent beyond a double) or outside its quantity is refused with
    // its line, since it would only show as NaN in the energy and the files written.
    void read(std::span<const fref> items, std::string_view what) {
        // Any failure, including the end of the file before all items are filled, stops the run;
        // callers can therefore use the values without a status check.
        if (list_read(&source, this, items) != iostat_ok)
            stop_run("<UFF<-intopo> topology file " + file + ": cannot read " + std::string(what) + "\n",
                     "ERROR: invalid topology file");
    }
    // The numbers of one read: integers whose range the caller judges against the coordinates (fits),
    // reals in their domain.
    template <class... A> void values(std::string_view what, const A&... a) {
        // The place is a named string because ref takes only a view of it, and it has to last
        // until the read is done.
        const std::string in = place(what);
        // The numbers are taken from the file in the order of the arguments.
        const fref refs[] = {a.ref(in)...};
        read(refs, what);
    }

    // A file that states its atom count (the qpartial section) must be of natoms atoms.
    void check_atom_count(std::int64_t natoms) {
        // Searches from the top and returns silently if the section is absent, leaving the
        // position at the end. Since the position moves in either case, callers go to their own
        // section with head afterwards.
        for (next = 0; next < lines.size(); ++next)
            if (pad_to(lines[next], 80).find("qpartial") != std::string::npos) {
                ++next;
                std::int64_t in_file = 0;
                values("qpartial", whole(in_file, "atom count"));
                if (in_file != natoms)
                    refuse("it holds " + std::to_string(in_file) + " atoms, the coordinates " +
                           std::to_string(natoms));
                return;
            }
    }

    // Ends the run when the file can be read but belongs to other coordinates; unreadable numbers
    // are reported by read instead.
    [[noreturn]] void refuse(const std::string& why) const {
        stop_run("<UFF<-intopo> topology file " + file + " does not fit the coordinates: " + why + "\n",
                 "ERROR: topology file does not fit");
    }
    // Both bounds are allowed values. When hi is below lo, every value is refused: in a file with
    // no bonds, a torsion's central bond would have to lie in 1 ... 0.
    void fits(std::int64_t value, std::int64_t lo, std::int64_t hi, const std::string& what) const {
        if (value < lo || value > hi)
            refuse(what + " " + std::to_string(value) + " outside " + std::to_string(lo) + " ... " +
                   std::to_string(hi));
    }
};

// Lines "i count" and the neighbour rows of one neighbour section.
void write_neighbours(std::string& out, const char* key, const topology& top,
                      const std::vector<std::int64_t>& count, const std::vector<std::int64_t>& atoms) {
    // Gives the format (5x,12(1x,i5)), twelve neighbours to a line; substr keeps the two digits
    // and leaves off the record end that fstr adds.
    static const std::string row = "(5x," + fstr("(i2)", 12).substr(0, 2) + "(1x,i5))";
    out += fstr("(a)", key);
    const std::int64_t n = top.natoms;
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::int64_t c = count[ix(i)];
        out += fstr("(i5,1x,i5)", i, c);
        // An atom without neighbours has only its count line; read_neighbours skips the row under
        // the same condition, which keeps the two in step.
        if (c == 0) continue;
        std::vector<std::int64_t> list;
        // The neighbours of one atom lie n entries apart in the column-major array, so they are
        // gathered before they are formatted.
        for (std::int64_t m = 1; m <= c; ++m)
            list.push_back(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)]);
        out += fstr(row, list);
    }
}

// Reads one section in the layout of write_neighbours, storing the rows by their position, the
// i-th one for atom i.
void read_neighbours(topo_reader& r, const char* key, topology& top, std::vector<std::int64_t>& count,
                     std::vector<std::int64_t>& atoms) {
    r.head(key);
    const std::int64_t n = top.natoms;
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t number = 0, c = 0;
        r.values(key, whole(number, "atom number"), whole(c, "count"));
        // The count is judged before any neighbour is read, because it decides how many entries of
        // the row are written. An atom has at most n - 1 neighbours, which stays within the n
        // columns.
        r.fits(c, 0, n - 1, std::string(key) + " count");
        count[ix(i)] = c;
        if (c == 0) continue;
        const std::string in = r.place(key);
        // One read covers all c neighbours, so it follows a long list over as many lines as it
        // takes.
        std::vector<fref> refs;
        for (std::int64_t m = 1; m <= c; ++m)
            refs.emplace_back(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)], number_domain::integer(),
                              "neighbour", in);
        r.read(refs, key);
        for (std::int64_t m = 1; m <= c; ++m)
            r.fits(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)], 1, n, std::string(key) + " atom");
    }
}

// Reads the number of rows that opens a section and leaves the position at the first row. The
// check against the capacity protects the caller's loop, which stores each row before judging its
// atoms.
std::int64_t read_count(topo_reader& r, const char* key, std::int64_t capacity) {
    r.head(key);
    std::int64_t c = 0;
    r.values(key, whole(c, "count"));
    r.fits(c, 0, capacity, std::string(key) + " count");
    return c;
}

} // namespace

// Returns the index of the line after the first one that contains key in its first 80 characters.
// The search always starts at the top, so sections may be looked up in any order, but a key that
// also occurs in an earlier line finds that line. A missing key stops the run.
std::size_t rdhead(const std::vector<std::string>& lines, std::string_view key) {
    for (std::size_t next = 0; next < lines.size(); ++next)
        if (pad_to(lines[next], 80).find(key) != std::string::npos) return next + 1;
    stop_run(
        fstr("(a)", "<UFF<-intopo<-rdhead> Somethings wrong !", "  Maybe keyword ", key, " is missing !"));
}

// The sections and columns here must match what intopo reads. q has to hold one charge per atom:
// the count written is natoms, while the values written are those of q.
std::string topology_text(const topology& top, const std::vector<double>& q) {
    std::string out = fstr("(a)", "$ufftopology");
    write_neighbours(out, "nxtnei12", top, top.nxtnei12, top.atoms12);
    write_neighbours(out, "nxtnei13", top, top.nxtnei13, top.atoms13);
    write_neighbours(out, "nxtnei14", top, top.nxtnei14, top.atoms14);
    const double deg = 180.0 / pi;
    const topology& t = top;
    out += fstr("(a)", "connectivity (= bond)") + free_line(top.nbond);
    for (std::int64_t k = 1; k <= top.nbond; ++k) {
        const std::int64_t i = t.bnd()(k, 1), j = t.bnd()(k, 2);
        // Describes the row for put's message and is evaluated only if a value does not fit.
        const auto bond = [&] { return "bond of " + atoms_text(i, j); };
        open_row(out, "(2(1x,i5))", i, j);
        put(out, bond_length, t.vbnd()(k, 1), bond);
        put(out, bond_order, top.bobond[ix(k)], bond);
        out += '\n';
    }
    out += fstr("(a)", "angle") + free_line(top.nangle);
    for (std::int64_t n = 1; n <= top.nangle; ++n) {
        const auto angle = [&] { return "angle " + std::to_string(n); };
        open_row(out, "(4(1x,i5))", t.ang()(n, 1), t.ang()(n, 2), t.ang()(n, 3), t.ang()(n, 4));
        // Only the first value is an angle and is scaled to degrees. The other two are the numbers
        // of the arm bonds, written as reals through the same field.
        for (double v : {t.vang()(n, 1) * deg, t.vang()(n, 2), t.vang()(n, 3)})
            put(out, bond_angle, v, angle);
        out += '\n';
    }
    out += fstr("(a)", "torsion") + free_line(top.ntorsion);
    for (std::int64_t n = 1; n <= top.ntorsion; ++n) {
        const auto torsion = [&] { return "torsion " + std::to_string(n); };
        open_row(out, "(6(1x,i5))", t.tor()(n, 1), t.tor()(n, 2), t.tor()(n, 3), t.tor()(n, 4), t.tor()(n, 5),
                 t.tor()(n, 6));
        // The torsion angle and the two bond angles along it are all angles, so all three are
        // scaled: pi / 2 is written as 90.
        for (double v : {t.vtor()(n, 1) * deg, t.vtor()(n, 2) * deg, t.vtor()(n, 3) * deg})
            put(out, torsion_row_angle, v, torsion);
        out += '\n';
    }
    out += fstr("(a)", "inversion") + free_line(top.ninversion);
    for (std::int64_t n = 1; n <= top.ninversion; ++n) {
        const auto inversion = [&] { return "inversion " + std::to_string(n); };
        open_row(out, "(7(1x,i5))", t.inv()(n, 1), t.inv()(n, 2), t.inv()(n, 3), t.inv()(n, 4), t.inv()(n, 5),
                 t.inv()(n, 6), t.inv()(n, 7));
        // The three out-of-plane angles, in the order of type columns 5 to 7.
        for (double v : {t.vinv()(n, 1) * deg, t.vinv()(n, 2) * deg, t.vinv()(n, 3) * deg})
            put(out, inversion_angle, v, inversion);
        out += '\n';
    }
    out += fstr("(a)", "nonbond") + free_line(top.nnonbond);
    for (std::int64_t n = 1; n <= top.nnonbond; ++n) {
        const std::int64_t i = t.nbd()(n, 1), j = t.nbd()(n, 2);
        open_row(out, "(i5,1x,i5)", i, j);
        put(out, pair_distance, t.vnbd()(n, 1), [&] { return "pair of " + atoms_text(i, j); });
        out += '\n';
    }
    // Six charges a line, the first line indented by five columns.
    out += fstr("(a)", "qpartial") + free_line(top.natoms) + "     ";
    for (std::size_t a = 0; a < q.size(); ++a) {
        // Index 6, the seventh charge, opens the second line; the test a > 0 keeps index 0 from
        // breaking the line that the indent has begun.
        if (a > 0 && a % 6 == 0) out += '\n';
        put(out, partial_charge, q[a], [&] { return "atom " + std::to_string(a + 1); });
    }
    out += '\n';
    out += fstr("(a)", "$end");
    return out;
}

// The text is complete before write_whole_file is entered, so a value that put refuses stops the
// run with the old file untouched.
void outtopo(const std::string& file, const topology& top, const std::vector<double>& q) {
    write_whole_file(file, topology_text(top, q), "<UFF<-outtopo>", {},
                     "<UFF<-outtopo> can't open topology file !");
}

// Fills the term lists and charges of an allocated topology, storing each row first and then
// judging it against the atoms, bonds and capacities. Sections are read in an order that has the
// bond count ready before the angles and torsions that refer to it.
void intopo(const std::string& file, std::int64_t modus, topology& top, std::vector<double>& q) {
    topo_reader r(file);
    const std::int64_t n = top.natoms;
    // The atom count of the file comes first: lists of another molecule are refused before any is read.
    r.head("qpartial");
    // The head call above makes a missing section a stop, which check_atom_count alone would let
    // pass.
    r.check_atom_count(n);
    r.head("$ufftopology");
    // With modus 2 or -2 the 1-2 neighbours already in top are kept and those of the file are
    // ignored.
    if (std::abs(modus) != 2) read_neighbours(r, "nxtnei12", top, top.nxtnei12, top.atoms12);
    read_neighbours(r, "nxtnei13", top, top.nxtnei13, top.atoms13);
    read_neighbours(r, "nxtnei14", top, top.nxtnei14, top.atoms14);
    const double rad = pi / 180.0;
    const auto finite = number_domain::finite();
    // The count is stored before the later sections are read, because angle and torsion rows are
    // checked against it.
    top.nbond = read_count(r, "connectivity", top.nbondmx);
    for (std::int64_t k = 1; k <= top.nbond; ++k) {
        r.values("connectivity", whole(top.bnd()(k, 1), "bond atom"), whole(top.bnd()(k, 2), "bond atom"),
                 real(top.vbnd()(k, 1), bond_length), real(top.bobond[ix(k)], bond_order));
        r.fits(top.bnd()(k, 1), 1, n, "bond atom");
        r.fits(top.bnd()(k, 2), 1, n, "bond atom");
    }
    top.nangle = read_count(r, "angle", top.nanglemx);
    for (std::int64_t k = 1; k <= top.nangle; ++k) {
        auto a = top.ang();
        auto v = top.vang();
        // The limits of bond_angle apply to the number as it stands in the file, in degrees; the
        // conversion comes after the check. The bond numbers need be only finite here, which is
        // enough for the rounding below to be defined, since llround of a NaN is not.
        r.values("angle", whole(a(k, 1), "angle atom"), whole(a(k, 2), "angle atom"), whole(a(k, 3), "angle atom"),
                 whole(a(k, 4), "angle type"), real(v(k, 1), bond_angle), real(v(k, 2), finite, "angle bond"),
                 real(v(k, 3), finite, "angle bond"));
        for (int c = 1; c <= 3; ++c)
            r.fits(a(k, c), 1, n, "angle atom");
        // Columns 2 and 3 hold bond numbers as reals, so 3.0 is rounded to 3 and must name one of
        // the bonds just read.
        for (int c = 2; c <= 3; ++c)
            r.fits(std::llround(v(k, c)), 1, top.nbond, "angle bond");
        // Column 1 alone is an angle; scaling the other two would destroy the bond numbers.
        v(k, 1) *= rad;
    }
    // The trailing blank of the key still matches a line that ends right after the word, because
    // rdhead pads each line to 80 characters before searching it.
    top.ntorsion = read_count(r, "torsion ", top.ntorsionmx);
    for (std::int64_t k = 1; k <= top.ntorsion; ++k) {
        auto a = top.tor();
        auto v = top.vtor();
        r.values("torsion", whole(a(k, 1), "torsion atom"), whole(a(k, 2), "torsion atom"),
                 whole(a(k, 3), "torsion atom"), whole(a(k, 4), "torsion atom"), whole(a(k, 5), "torsion bond"),
                 whole(a(k, 6), "torsion type"), real(v(k, 1), torsion_row_angle),
                 real(v(k, 2), torsion_row_angle, "bond angle"), real(v(k, 3), torsion_row_angle, "bond angle"));
        for (int c = 1; c <= 4; ++c)
            r.fits(a(k, c), 1, n, "torsion atom");
        // Column 5 is the number of the central bond, as ctorsion stores it.
        r.fits(a(k, 5), 1, top.nbond, "torsion bond");
        for (int c = 1; c <= 3; ++c)
            v(k, c) *= rad;
    }
    top.ninversion = read_count(r, "inversion", top.ninversionmx);
    for (std::int64_t k = 1; k <= top.ninversion; ++k) {
        auto a = top.inv();
        auto v = top.vinv();
        r.values("inversion", whole(a(k, 1), "inversion atom"), whole(a(k, 2), "inversion atom"),
                 whole(a(k, 3), "inversion atom"), whole(a(k, 4), "inversion atom"),
                 whole(a(k, 5), "inversion type"), whole(a(k, 6), "inversion type"),
                 whole(a(k, 7), "inversion type"), real(v(k, 1), inversion_angle), real(v(k, 2), inversion_angle),
                 real(v(k, 3), inversion_angle));
        for (int c = 1; c <= 4; ++c)
            r.fits(a(k, c), 1, n, "inversion atom");
        // 90 degrees in the file becomes about 1.5708 here, undoing the scaling of topology_text.
        for (int c = 1; c <= 3; ++c)
            v(k, c) *= rad;
    }
    top.nnonbond = read_count(r, "nonbond", top.nnonbondmx);
    for (std::int64_t k = 1; k <= top.nnonbond; ++k) {
        auto a = top.nbd();
        r.values("nonbond", whole(a(k, 1), "nonbond atom"), whole(a(k, 2), "nonbond atom"),
                 real(top.vnbd()(k, 1), pair_distance));
        r.fits(a(k, 1), 1, n, "nonbond atom");
        r.fits(a(k, 2), 1, n, "nonbond atom");
    }
    r.head("qpartial");
    // The count is known to match n from the check at the start; it is read again to bring the
    // position to the first charge.
    std::int64_t natoms_file = 0;
    r.values("qpartial", whole(natoms_file, "atom count"));
    q.assign(static_cast<std::size_t>(n), 0.0);
    const std::string in = r.place("qpartial");
    std::vector<fref> refs;
    const number_domain charge = partial_charge.accepted();
    for (auto& x : q)
        refs.emplace_back(x, charge, partial_charge.name, in);
    // All n charges are one read, which runs over the lines of six that topology_text writes.
    r.read(refs, "qpartial");
}

// Recognises a file that gives neighbour counts without the neighbours: its second line after the
// nxtnei12 keyword, following the count line of atom 1, holds the marker -9. A file that cannot be
// opened, lacks the keyword or ends too early gives false.
bool counts_only_topology(const std::string& file) {
    std::ifstream in(file);
    std::string l;
    while (std::getline(in, l))
        if (pad_to(l, 80).find("nxtnei12") != std::string::npos) {
            std::string first, second;
            std::getline(in, first);
            // The first line needs no test of its own: if it is missing, reading the second one
            // fails as well.
            if (!std::getline(in, second)) return false;
            std::int64_t v = 0;
            const std::string in = "nxtnei12 in " + file;
            return lread(second, fref(v, number_domain::integer(), "marker", in)) == iostat_ok && v == -9;
        }
    return false;
}

// Takes the 1-2 neighbours from the file, or with countsonly just their number per atom, and then
// picks the atoms by distance. countsonly has to agree with the layout of the file, which
// counts_only_topology reports.
void rdnxt12(const std::string& file, bool countsonly, const double* xyz, topology& top) {
    topo_reader r(file);
    const std::int64_t n = top.natoms;
    // A file without a qpartial section is accepted here; only a stated count that differs from n
    // is refused.
    r.check_atom_count(n);
    r.head("nxtnei12");
    auto a12 = top.a12();
    if (!countsonly) {
        for (std::int64_t i = 1; i <= n; ++i) {
            // Number, count and neighbours are one read: the neighbours may follow the count on its
            // line. The count is learnt first, then the read is made whole from the same line.
            const std::size_t start = r.next;
            std::int64_t number = 0, c = 0;
            r.values("nxtnei12", whole(number, "atom number"), whole(c, "count"));
            // The allowed range is i to i, so the rows must stand in atom order without gaps.
            r.fits(number, i, i, "atom number");
            r.fits(c, 0, n - 1, "nxtnei12 count");
            top.nxtnei12[ix(i)] = c;
            if (c == 0) continue;
            r.next = start;
            const std::string in = r.place("nxtnei12");
            const auto integer = number_domain::integer();
            std::vector<fref> refs{fref(number, integer, "atom number", in), fref(c, integer, "count", in)};
            for (std::int64_t m = 1; m <= c; ++m)
                refs.emplace_back(a12(i, m), integer, "neighbour", in);
            r.read(refs, "nxtnei12");
            for (std::int64_t m = 1; m <= c; ++m)
                r.fits(a12(i, m), 1, n, "nxtnei12 atom");
        }
    } else {
        for (std::int64_t i = 1; i <= n; ++i) {
            std::int64_t number = 0, c = 0;
            // The marker line stands between the rows of atoms 1 and 2 and has to be consumed, or
            // it would be read as the start of atom 2's row. With a single atom no marker is read.
            if (i == 2) {
                std::int64_t marker = 0;
                r.values("nxtnei12", whole(marker, "marker"));
            }
            r.values("nxtnei12", whole(number, "atom number"), whole(c, "count"));
            r.fits(c, 0, n - 1, "nxtnei12 count");
            top.nxtnei12[ix(i)] = c;
        }
        // The k-th neighbour of j is the nearest atom not yet chosen; among equal distances the
        // lower-numbered one.
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t k = 1; k <= top.nxtnei12[ix(j)]; ++k) {
                // Starts above any squared distance of real coordinates. Squared values rank atoms
                // just as distances do, so no root is needed, and as counts are at most n - 1
                // there is always an atom left to choose.
                double best = 9.9e99;
                std::int64_t pick = 0;
                for (std::int64_t l = 1; l <= n; ++l) {
                    if (l == j) continue;
                    // The first k - 1 entries of the row are the atoms already chosen for j, so
                    // the row itself serves as the record.
                    bool taken = false;
                    for (std::int64_t m = 1; m < k; ++m)
                        taken = taken || a12(j, m) == l;
                    if (taken) continue;
                    const double d2 = distance2(xyz, j, l);
                    // The strict comparison keeps the first of equals: with atoms 2 and 3 equally
                    // near to atom 1 and a count of 1, atom 2 is chosen.
                    if (d2 < best) {
                        best = d2;
                        pick = l;
                    }
                }
                a12(j, k) = pick;
            }
    }
    // Comes last because both branches must first have filled the neighbour counts and rows that
    // the bond list is made from.
    bond_list_from_neighbours(top, xyz);
}

} // namespace qx::uff
