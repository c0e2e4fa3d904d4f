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
#include <fstream>
#include <sstream>

namespace qx::uff {

namespace {

constexpr double pi = 3.141592653589793;

std::size_t ix(std::int64_t i) {
    return static_cast<std::size_t>(i - 1);
}

// The lines of a topology file with a read position, read as a sequential file is.
struct topo_reader {
    std::string file;
    std::vector<std::string> lines;
    std::size_t next = 0;

    explicit topo_reader(const std::string& name) : file(name) {
        bool exists = false;
        lines = read_text_lines(name, exists);
        if (!exists) stop_run(fstr("(a)", "<UFF<-intopo> can't open topology file !"));
    }

    // Rewinds and stops after the first line whose first 80 characters contain key.
    void head(std::string_view key) { next = rdhead(lines, key); }

    static int source(void* ctx, std::string_view& rec) {
        auto* r = static_cast<topo_reader*>(ctx);
        if (r->next >= r->lines.size()) return iostat_end;
        rec = r->lines[r->next++];
        return iostat_ok;
    }

    // One list-directed read, starting on the next line.
    // A real that is not finite (nan, inf, an exponent beyond a double) is refused with its line: a term
    // value or a charge of that kind would only show as NaN in the energy and the files written.
    void read(std::span<const fref> items, std::string_view what) {
        const std::size_t start = next;
        if (list_read(&source, this, items) != iostat_ok)
            stop_run("<UFF<-intopo> topology file " + file + ": cannot read " + std::string(what) + "\n",
                     "ERROR: invalid topology file");
        for (std::size_t k = 0; k < items.size(); ++k)
            if (items[k].k == fref::kind::real) {
                const double v = *static_cast<const double*>(items[k].p);
                if (std::isfinite(v)) continue;
                std::string word;
                const std::string& line = item_line(start, k, word);
                checked_real(v, word, number_domain::finite(), "",
                             number_place(std::string(what), file, line));
            }
    }
    // The line (from start on) that holds list item k, and the item as written.
    const std::string& item_line(std::size_t start, std::size_t k, std::string& word) const {
        std::size_t n = 0;
        for (std::size_t l = start; l < lines.size() && l < next; ++l) {
            const std::string& line = lines[l];
            for (std::size_t i = line.find_first_not_of(" ,\t"); i != std::string::npos;
                 i = line.find_first_not_of(" ,\t", i)) {
                const std::size_t e = std::min(line.find_first_of(" ,\t", i), line.size());
                if (n++ == k) {
                    word = line.substr(i, e - i);
                    return line;
                }
                i = e;
            }
        }
        return lines[next - 1];
    }
    template <class... A> void values(std::string_view what, A&... a) {
        const fref refs[] = {fref(a)...};
        read(refs, what);
    }

    // A file that states its atom count (the qpartial section) must be of natoms atoms.
    void check_atom_count(std::int64_t natoms) {
        for (next = 0; next < lines.size(); ++next)
            if (pad_to(lines[next], 80).find("qpartial") != std::string::npos) {
                ++next;
                std::int64_t in_file = 0;
                values("qpartial", in_file);
                if (in_file != natoms)
                    refuse("it holds " + std::to_string(in_file) + " atoms, the coordinates " +
                           std::to_string(natoms));
                return;
            }
    }

    [[noreturn]] void refuse(const std::string& why) const {
        stop_run("<UFF<-intopo> topology file " + file + " does not fit the coordinates: " + why + "\n",
                 "ERROR: topology file does not fit");
    }
    void fits(std::int64_t value, std::int64_t lo, std::int64_t hi, const std::string& what) const {
        if (value < lo || value > hi)
            refuse(what + " " + std::to_string(value) + " outside " + std::to_string(lo) + " ... " +
                   std::to_string(hi));
    }
};

// Lines "i count" and the neighbour rows of one neighbour section.
void write_neighbours(std::string& out, const char* key, const topology& top,
                      const std::vector<std::int64_t>& count, const std::vector<std::int64_t>& atoms) {
    static const std::string row = "(5x," + fstr("(i2)", 12).substr(0, 2) + "(1x,i5))";
    out += fstr("(a)", key);
    const std::int64_t n = top.natoms;
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::int64_t c = count[ix(i)];
        out += fstr("(i5,1x,i5)", i, c);
        if (c == 0) continue;
        std::vector<std::int64_t> list;
        for (std::int64_t m = 1; m <= c; ++m)
            list.push_back(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)]);
        out += fstr(row, list);
    }
}

void read_neighbours(topo_reader& r, const char* key, topology& top, std::vector<std::int64_t>& count,
                     std::vector<std::int64_t>& atoms) {
    r.head(key);
    const std::int64_t n = top.natoms;
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t number = 0, c = 0;
        r.values(key, number, c);
        r.fits(c, 0, n - 1, std::string(key) + " count");
        count[ix(i)] = c;
        if (c == 0) continue;
        std::vector<fref> refs;
        for (std::int64_t m = 1; m <= c; ++m)
            refs.emplace_back(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)]);
        r.read(refs, key);
        for (std::int64_t m = 1; m <= c; ++m)
            r.fits(atoms[ix(i) + static_cast<std::size_t>((m - 1) * n)], 1, n, std::string(key) + " atom");
    }
}

std::int64_t read_count(topo_reader& r, const char* key, std::int64_t capacity) {
    r.head(key);
    std::int64_t c = 0;
    r.values(key, c);
    r.fits(c, 0, capacity, std::string(key) + " count");
    return c;
}

} // namespace

std::size_t rdhead(const std::vector<std::string>& lines, std::string_view key) {
    for (std::size_t next = 0; next < lines.size(); ++next)
        if (pad_to(lines[next], 80).find(key) != std::string::npos) return next + 1;
    stop_run(
        fstr("(a)", "<UFF<-intopo<-rdhead> Somethings wrong !", "  Maybe keyword ", key, " is missing !"));
}

std::string topology_text(const topology& top, const std::vector<double>& q) {
    std::string out = fstr("(a)", "$ufftopology");
    write_neighbours(out, "nxtnei12", top, top.nxtnei12, top.atoms12);
    write_neighbours(out, "nxtnei13", top, top.nxtnei13, top.atoms13);
    write_neighbours(out, "nxtnei14", top, top.nxtnei14, top.atoms14);
    const double deg = 180.0 / pi;
    const topology& t = top;
    out += fstr("(a)", "connectivity (= bond)") + free_line(top.nbond);
    for (std::int64_t k = 1; k <= top.nbond; ++k)
        out +=
            fstr("(2(1x,i5),2(1x,f10.6))", t.bnd()(k, 1), t.bnd()(k, 2), t.vbnd()(k, 1), top.bobond[ix(k)]);
    out += fstr("(a)", "angle") + free_line(top.nangle);
    for (std::int64_t n = 1; n <= top.nangle; ++n)
        out += fstr("(4(1x,i5),3(1x,f10.2))", t.ang()(n, 1), t.ang()(n, 2), t.ang()(n, 3), t.ang()(n, 4),
                    t.vang()(n, 1) * deg, t.vang()(n, 2), t.vang()(n, 3));
    out += fstr("(a)", "torsion") + free_line(top.ntorsion);
    for (std::int64_t n = 1; n <= top.ntorsion; ++n)
        out += fstr("(6(1x,i5),3(1x,f12.8))", t.tor()(n, 1), t.tor()(n, 2), t.tor()(n, 3), t.tor()(n, 4),
                    t.tor()(n, 5), t.tor()(n, 6), t.vtor()(n, 1) * deg, t.vtor()(n, 2) * deg,
                    t.vtor()(n, 3) * deg);
    out += fstr("(a)", "inversion") + free_line(top.ninversion);
    for (std::int64_t n = 1; n <= top.ninversion; ++n)
        out += fstr("(7(1x,i5),3(1x,f8.3))", t.inv()(n, 1), t.inv()(n, 2), t.inv()(n, 3), t.inv()(n, 4),
                    t.inv()(n, 5), t.inv()(n, 6), t.inv()(n, 7), t.vinv()(n, 1) * deg, t.vinv()(n, 2) * deg,
                    t.vinv()(n, 3) * deg);
    out += fstr("(a)", "nonbond") + free_line(top.nnonbond);
    for (std::int64_t n = 1; n <= top.nnonbond; ++n)
        out += fstr("(i5,1x,i5,1x,f8.3)", t.nbd()(n, 1), t.nbd()(n, 2), t.vnbd()(n, 1));
    static const std::string charges = "(5x," + fstr("(i1)", 6).substr(0, 1) + "(1x,f10.5))";
    out += fstr("(a)", "qpartial") + free_line(top.natoms) + fstr(charges, q);
    out += fstr("(a)", "$end");
    return out;
}

void outtopo(const std::string& file, const topology& top, const std::vector<double>& q) {
    write_whole_file(file, topology_text(top, q), "<UFF<-outtopo>", {},
                     "<UFF<-outtopo> can't open topology file !");
}

void intopo(const std::string& file, std::int64_t modus, topology& top, std::vector<double>& q) {
    topo_reader r(file);
    const std::int64_t n = top.natoms;
    // The atom count of the file comes first: lists of another molecule are refused before any is read.
    r.head("qpartial");
    r.check_atom_count(n);
    r.head("$ufftopology");
    if (std::abs(modus) != 2) read_neighbours(r, "nxtnei12", top, top.nxtnei12, top.atoms12);
    read_neighbours(r, "nxtnei13", top, top.nxtnei13, top.atoms13);
    read_neighbours(r, "nxtnei14", top, top.nxtnei14, top.atoms14);
    const double rad = pi / 180.0;
    top.nbond = read_count(r, "connectivity", top.nbondmx);
    for (std::int64_t k = 1; k <= top.nbond; ++k) {
        r.values("connectivity", top.bnd()(k, 1), top.bnd()(k, 2), top.vbnd()(k, 1), top.bobond[ix(k)]);
        r.fits(top.bnd()(k, 1), 1, n, "bond atom");
        r.fits(top.bnd()(k, 2), 1, n, "bond atom");
    }
    top.nangle = read_count(r, "angle", top.nanglemx);
    for (std::int64_t k = 1; k <= top.nangle; ++k) {
        auto a = top.ang();
        auto v = top.vang();
        r.values("angle", a(k, 1), a(k, 2), a(k, 3), a(k, 4), v(k, 1), v(k, 2), v(k, 3));
        for (int c = 1; c <= 3; ++c)
            r.fits(a(k, c), 1, n, "angle atom");
        for (int c = 2; c <= 3; ++c)
            r.fits(std::llround(v(k, c)), 1, top.nbond, "angle bond");
        v(k, 1) *= rad;
    }
    top.ntorsion = read_count(r, "torsion ", top.ntorsionmx);
    for (std::int64_t k = 1; k <= top.ntorsion; ++k) {
        auto a = top.tor();
        auto v = top.vtor();
        r.values("torsion", a(k, 1), a(k, 2), a(k, 3), a(k, 4), a(k, 5), a(k, 6), v(k, 1), v(k, 2), v(k, 3));
        for (int c = 1; c <= 4; ++c)
            r.fits(a(k, c), 1, n, "torsion atom");
        r.fits(a(k, 5), 1, top.nbond, "torsion bond");
        for (int c = 1; c <= 3; ++c)
            v(k, c) *= rad;
    }
    top.ninversion = read_count(r, "inversion", top.ninversionmx);
    for (std::int64_t k = 1; k <= top.ninversion; ++k) {
        auto a = top.inv();
        auto v = top.vinv();
        r.values("inversion", a(k, 1), a(k, 2), a(k, 3), a(k, 4), a(k, 5), a(k, 6), a(k, 7), v(k, 1), v(k, 2),
                 v(k, 3));
        for (int c = 1; c <= 4; ++c)
            r.fits(a(k, c), 1, n, "inversion atom");
        for (int c = 1; c <= 3; ++c)
            v(k, c) *= rad;
    }
    top.nnonbond = read_count(r, "nonbond", top.nnonbondmx);
    for (std::int64_t k = 1; k <= top.nnonbond; ++k) {
        auto a = top.nbd();
        r.values("nonbond", a(k, 1), a(k, 2), top.vnbd()(k, 1));
        r.fits(a(k, 1), 1, n, "nonbond atom");
        r.fits(a(k, 2), 1, n, "nonbond atom");
    }
    r.head("qpartial");
    std::int64_t natoms_file = 0;
    r.values("qpartial", natoms_file);
    q.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<fref> refs;
    for (auto& x : q)
        refs.emplace_back(x);
    r.read(refs, "qpartial");
}

bool counts_only_topology(const std::string& file) {
    std::ifstream in(file);
    std::string l;
    while (std::getline(in, l))
        if (pad_to(l, 80).find("nxtnei12") != std::string::npos) {
            std::string first, second;
            std::getline(in, first);
            if (!std::getline(in, second)) return false;
            std::int64_t v = 0;
            return lread(second, v) == iostat_ok && v == -9;
        }
    return false;
}

void rdnxt12(const std::string& file, bool countsonly, const double* xyz, topology& top) {
    topo_reader r(file);
    const std::int64_t n = top.natoms;
    r.check_atom_count(n);
    r.head("nxtnei12");
    auto a12 = top.a12();
    if (!countsonly) {
        for (std::int64_t i = 1; i <= n; ++i) {
            // Number, count and neighbours are one read: the neighbours may follow the count on its
            // line. The count is learnt first, then the read is made whole from the same line.
            const std::size_t start = r.next;
            std::int64_t number = 0, c = 0;
            r.values("nxtnei12", number, c);
            r.fits(number, i, i, "atom number");
            r.fits(c, 0, n - 1, "nxtnei12 count");
            top.nxtnei12[ix(i)] = c;
            if (c == 0) continue;
            r.next = start;
            std::vector<fref> refs{fref(number), fref(c)};
            for (std::int64_t m = 1; m <= c; ++m)
                refs.emplace_back(a12(i, m));
            r.read(refs, "nxtnei12");
            for (std::int64_t m = 1; m <= c; ++m)
                r.fits(a12(i, m), 1, n, "nxtnei12 atom");
        }
    } else {
        for (std::int64_t i = 1; i <= n; ++i) {
            std::int64_t number = 0, c = 0;
            if (i == 2) {
                std::int64_t marker = 0;
                r.values("nxtnei12", marker);
            }
            r.values("nxtnei12", number, c);
            r.fits(c, 0, n - 1, "nxtnei12 count");
            top.nxtnei12[ix(i)] = c;
        }
        // The k-th neighbour of j is the nearest atom not yet chosen; among equal distances the
        // lower-numbered one.
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t k = 1; k <= top.nxtnei12[ix(j)]; ++k) {
                double best = 9.9e99;
                std::int64_t pick = 0;
                for (std::int64_t l = 1; l <= n; ++l) {
                    if (l == j) continue;
                    bool taken = false;
                    for (std::int64_t m = 1; m < k; ++m)
                        taken = taken || a12(j, m) == l;
                    if (taken) continue;
                    const double d2 = distance2(xyz, j, l);
                    if (d2 < best) {
                        best = d2;
                        pick = l;
                    }
                }
                a12(j, k) = pick;
            }
    }
    bond_list_from_neighbours(top, xyz);
}

} // namespace qx::uff
