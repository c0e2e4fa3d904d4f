// The three readers of a COSMO result for the dielectric estimate: energy and volume, atoms, and
// the surface segments grouped by atom.
#include <algorithm>
#include <cmath>

#include "pxlib/cosmo.hpp"
#include "pxlib/elements.hpp"
#include "pxlib/fields.hpp"
#include "pxlib/stop.hpp"
#include "pxlib/text.hpp"

namespace qx::px {

// Turns one COSMO result file at a time into slots of the global record `cosmo`, where the atoms
// and segments of successive molecules lie end to end. read_data_px settles the file layout, which
// the other two readers take as an argument. read_mol_px then closes the molecule's atom block in
// lastat[k], and read_seg_px needs that block to count, attach and group the segments. Molecules
// must be read in ascending k, because the start of each block comes from lastat and nsegat of the
// one before.
cosmo_record cosmo;

namespace {

constexpr double bohr = 0.529177249;    // the result files' own bohr radius
constexpr double hartree_kcal = 627.51; // kcal/mol per hartree
constexpr double ev_kcal = 23.06;       // kcal/mol per electron volt

bool contains(const std::string& s, const char* t) {
    return s.find(t) != std::string::npos;
}

// clear() has to come before seekg: a search that ran to the end of the file leaves the fail state
// set, and seekg does nothing in that state.
void rewind(std::istream& in) {
    in.clear();
    in.seekg(0);
}

// Reads lines until one satisfies `hit`; false at the end of the file.
template <class F> bool find_line(std::istream& in, std::string& line, std::size_t n, F hit) {
    while (read_line(in, line, n))
        if (hit(line)) return true;
    return false;
}

// The real after the first "=" of a line, read list-directed.
bool real_after_equals(const std::string& line, double& v) {
    const std::size_t p = line.find('=');
    if (p == std::string::npos) return false;
    return ld_items(std::string_view(line).substr(p + 1)).next(v);
}

// An energy line: with "=" the value stands in columns 38-54 of the line itself, otherwise in
// columns 48-64 of the next one. An unreadable value leaves v unchanged.
void energy_value(std::istream& in, const std::string& line, double& v) {
    double e = 0.0;
    if (contains(line, "=")) {
        if (fixed_real(line, 38, 17, 10, e)) v = e;
        return;
    }
    std::string next;
    if (read_line(in, next, 200) && fixed_real(next, 48, 17, 10, e)) v = e;
}

void message_block(int iout, const std::string& text) {
    write_line(iout, "");
    write_line(iout, "");
    write_line(iout, text);
    write_line(iout, "");
    write_line(iout, "");
}

// First atom slot of molecule k, counted from 1. With lastat[1] = 12, molecule 2 starts at slot
// 13.
int first_slot(int k) {
    return k <= 1 ? 1 : cosmo.lastat[k - 1] + 1;
}

} // namespace

// Scans the file several times from the top, so the order of the sections does not matter.
// `layout` is only ever set to 1 here and otherwise keeps the caller's value, so the caller must
// preset it. The energy is returned in kcal/mol.
void read_data_px(std::istream& in, int k, int& layout, double& energy, double& volume) {
    std::string line;
    rewind(in);
    if (find_line(in, line, 200, [](const std::string& l) { return contains(l, "ATOMIC DATA"); })) layout = 1;
    rewind(in);
    if (layout == 1) {
        if (find_line(in, line, 200, [](const std::string& l) { return contains(l, "TOTAL ENERGY"); })) {
            double e = 0.0;
            // This layout gives the energy in electron volts; a field that cannot be read leaves
            // the caller's energy as it was.
            if (fixed_real(line, 36, 17, 5, e)) energy = ev_kcal * e;
            double v = 0.0;
            // The volume stands on the third line after the energy line, hence the three reads
            // before the field is taken.
            if (read_line(in, line, 200) && read_line(in, line, 200) && read_line(in, line, 200) &&
                fixed_real(line, 36, 14, 2, v))
                volume = v;
        }
        rewind(in);
        return;
    }
    (void)k; // the values go to the caller's slot of molecule k; the surface area is not used
    if (find_line(in, line, 200, [](const std::string& l) { return contains(l, "olume"); })) {
        double v = 0.0;
        // A volume not marked A**3 is taken as cubic bohr: 100 becomes 100 * 0.529177249^3, about
        // 14.8.
        if (real_after_equals(line, v)) volume = contains(line, "A**3") ? v : v * bohr * bohr * bohr;
    }
    double e = 0.0;
    rewind(in);
    if (find_line(in, line, 200, [](const std::string& l) {
            return contains(l, "Total energy corr") || contains(l, "Total energy + OC");
        }))
        energy_value(in, line, e);
    rewind(in);
    bool corrected = false;
    // The search above accepts two spellings of the corrected energy. This pass finds out whether
    // the "+ OC corr" one occurs before the segment section, since that value is used as it
    // stands.
    while (read_line(in, line, 200)) {
        if (contains(line, "Total energy + OC corr")) {
            corrected = true;
            break;
        }
        if (line.rfind("$segment information", 0) == 0) break;
    }
    if (corrected) {
        double e2 = 0.0;
        energy_value(in, line, e2);
        energy = hartree_kcal * e2;
    } else {
        rewind(in);
        if (find_line(in, line, 200,
                      [](const std::string& l) { return contains(l, "Total energy [a.u.]"); })) {
            double e3 = 0.0;
            energy_value(in, line, e3);
            // Without the "+ OC corr" line the difference between the corrected energy e and the
            // plain total e3 is added a second time. With e = -76.410 and e3 = -76.400 the sum is
            // -76.420 hartree, about -47954 kcal/mol.
            energy = hartree_kcal * (e + (e - e3));
        } else {
            energy = 0.0;
        }
    }
    rewind(in);
}

// Appends the atoms of molecule k behind those of molecule k - 1 and records the last slot in
// lastat[k]. An atom line that cannot be read ends the list without an error, whereas an unknown
// element symbol throws.
void read_mol_px(std::istream& in, int k, int layout, const std::string& filename, int iout) {
    rewind(in);
    const int j0 = first_slot(k);
    int j = j0;
    std::string line;
    auto no_atoms = [&] { message_block(iout, " Error: No atoms found for molecule " + iw(j0, 3)); };
    if (layout == 1) {
        if (!find_line(in, line, 200, [](const std::string& l) { return contains(l, "ATOMIC DATA"); }) ||
            !read_line(in, line, 200)) {
            no_atoms();
            return;
        }
        for (int n = 0; n < 223 && j <= maxcosat; ++n) {
            if (!read_line(in, line, 200) || columns(line, 1, 10) == std::string(10, ' ')) break;
            long num = 0, z = 0;
            double x[3] = {0, 0, 0};
            bool ok = fixed_int(line, 1, 5, num) && fixed_int(line, 6, 5, z);
            // Column 23 tells two column formats apart: it is where the second 12-wide field
            // begins (11, 23, 35), while in the narrow format (15, 22, 29, width 7) it lies inside
            // the second field.
            const bool wide = line[22] == ' ';
            for (int c = 0; c < 3 && ok; ++c)
                ok = wide ? fixed_real(line, 11 + 12 * c, 12, 6, x[c])
                          : fixed_real(line, 15 + 7 * c, 7, 4, x[c]);
            if (!ok) break;
            cosmo.cosian[j] = static_cast<int>(z);
            cosmo.cosxyz[j] = {0.0, x[0], x[1], x[2]};
            ++j;
        }
    } else {
        if (!find_line(in, line, 200, [](const std::string& l) { return contains(l, "!BIOSYM"); })) {
            no_atoms();
            return;
        }
        for (int s = 0; s < 3; ++s)
            read_line(in, line, 200);
        const auto& table = elemnt();
        for (int n = 0; n < 233; ++n) {
            if (!read_line(in, line, 200) || line.rfind("end", 0) == 0) break;
            if (j > maxcosat) {
                cosmo.lastat[k] = j - 1;
                return;
            }
            const bool gaus = contains(line, "GAUS");
            // The symbol column follows from these two values: 6 + 3 * 15 + 21 = 72 for the usual
            // lines, 9 + 3 * 16 + 21 = 78 for lines marked GAUS.
            const std::size_t first = gaus ? 9 : 6, width = gaus ? 16 : 15;
            double x[3] = {0, 0, 0};
            bool ok = true;
            for (int c = 0; c < 3 && ok; ++c)
                ok = fixed_real(line, first + width * c, width, 9, x[c]);
            if (!ok) break;
            std::string sym = columns(line, first + 3 * width + 21, 2);
            // The table is compared by exact text, so the symbol is brought to upper case first.
            for (char& ch : sym)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            int z = 0;
            for (int t = 1; t <= nelem; ++t)
                if (table[t] == sym) {
                    z = t;
                    break;
                }
            if (z == 0) {
                message_block(iout, " ERROR: Unknown element detected in molecule " + iw(j, 3));
                throw stop_error("ERROR: Unknown element detected !!");
            }
            cosmo.cosian[j] = z;
            cosmo.cosxyz[j] = {0.0, x[0], x[1], x[2]};
            ++j;
        }
    }
    if (j == j0) {
        no_atoms();
        return;
    }
    // From here on the block j0..j-1 belongs to molecule k; read_seg_px and the first slot of
    // molecule k + 1 both depend on this value.
    cosmo.lastat[k] = j - 1;
    rewind(in);
    // A single atom has no neighbour to measure against and must not be reported as isolated.
    if (j - j0 < 2) return;
    for (int a = j0; a < j; ++a) {
        bool near = false;
        for (int b = j0; b < j && !near; ++b) {
            if (b == a) continue;
            double s = 0;
            for (int c = 1; c <= 3; ++c)
                s += (cosmo.cosxyz[a][c] - cosmo.cosxyz[b][c]) * (cosmo.cosxyz[a][c] - cosmo.cosxyz[b][c]);
            // The squared distance is compared, so the limit is 3: a neighbour 2.5 away gives 6.25
            // and counts, one 3.2 away gives 10.24 and does not. An isolated atom only causes a
            // warning.
            near = s < 9.0;
        }
        if (near) continue;
        write_line(iout, "");
        write_line(iout, "");
        write_line(iout,
                   " warning: Atom" + iw(a - j0 + 1, 4) + " of " + trim_right(filename) + " is isolated");
        write_line(iout, "          Please check the geometry of your COSMO-file !!");
        write_line(iout, "");
        write_line(iout, "");
    }
}

// Reads the segments in file order while counting them per atom, then turns the counts into end
// positions. If the atom numbers were not ascending, it regroups the segments in place so that
// each atom's segments are contiguous.
void read_seg_px(std::istream& in, int k, int layout, int& status, int iout) {
    double rad[nelem + 1] = {};
    cosmorad_init(rad, 0);
    auto& c = cosmo;
    const int before = k <= 1 ? 0 : c.lastat[k - 1];
    const int f = before + 1, L = c.lastat[k];
    // nsegat of an earlier atom is already cumulative, so it names the last segment slot in use.
    // With lastat[1] = 3 and nsegat[3] = 120, molecule 2 has f = 4 and s0 = 121.
    const int s0 = f < 2 ? 1 : c.nsegat[f - 1] + 1;
    for (int a = f; a <= std::min(L, maxsegat); ++a)
        c.nsegat[a] = c.ndisp[a] = c.norder[a] = 0;
    const bool alt = layout == 1;
    // A segment line starts with two integers, or three in layout 1, and the second is the atom
    // number within the molecule. Seven reals follow, the first three being the position, which is
    // scaled from bohr except in layout 1.
    const int nint = alt ? 3 : 2;
    const double factor = alt ? 1.0 : bohr;
    auto none = [&] {
        write_line(iout, "ERROR: No segments found in COSMO file !!");
        throw stop_error("ERROR: No segments found in COSMO file !!");
    };

    rewind(in);
    std::string line;
    bool header = false;
    for (int n = 0; n < 20000 && read_line(in, line, 128); ++n)
        if (contains(line, "(X, Y, Z)")) {
            header = true;
            break;
        }
    if (!header) none();
    for (int s = 0; s < (alt ? 0 : 2); ++s)
        read_line(in, line, 128);

    int last = s0 - 1; // last slot read
    int m = s0 - 1;    // last ordered slot
    bool displaced = false;
    int previous = 0;
    for (;;) {
        // A segment line is read whole, as a list-directed read takes its record.
        std::string text;
        if (!std::getline(in, text)) break;
        // Comment lines may stand before the segments (the file of uncorrected values marks itself so).
        if (const auto first = text.find_first_not_of(' '); first != std::string::npos && text[first] == '#') continue;
        ld_items items(text, &in, 1000);
        long ints[3] = {0, 0, 0};
        double v[7];
        bool ok = true;
        for (int t = 0; t < nint && ok; ++t)
            ok = items.next(ints[t]);
        for (int t = 0; t < 7 && ok; ++t)
            ok = items.next(v[t]);
        if (!ok) break;
        const int s = last + 1;
        if (s > maxseg) {
            write_line(iout, "ERROR: Maximum number of segments exceeded !!");
            throw stop_error("ERROR: Maximum number of segments exceeded !!");
        }
        // An atom number outside the slots the record has is refused like one past its end.
        const long num = ints[1];
        if (num < 1 || before + num > maxsegat) {
            status = 21;
            return;
        }
        int a = before + static_cast<int>(num);
        // A segment that names an atom beyond the molecule goes to the nearest real atom, measured
        // as the sum of the absolute coordinate differences divided by the element's radius.
        // Offsets of 1.0, 0.5 and 0.3 at radius 1.5 give 1.2. From 5.0 upwards it keeps its own
        // number and stays unattached.
        if (a > L && L >= f) {
            double best = 0.0;
            int b_best = 0;
            for (int b = f; b <= L; ++b) {
                double d = 0;
                for (int q = 0; q < 3; ++q)
                    d += std::fabs(v[q] * factor - c.cosxyz[b][q + 1]);
                d /= rad[std::clamp(c.cosian[b], 1, nelem)];
                if (b_best == 0 || d < best) {
                    best = d;
                    b_best = b;
                }
            }
            if (best < 5.0) a = b_best;
        }
        auto& seg = c.cosseg[static_cast<std::size_t>(s)];
        seg = {};
        for (int q = 0; q < 3; ++q)
            seg[q + 1] = v[q] * factor;
        for (int q = 3; q < 7; ++q)
            seg[q + 1] = v[q];
        c.isegat[static_cast<std::size_t>(s)] = a;
        ++c.nsegat[a];
        // The first drop in atom number ends the ordered part for good: later segments count as
        // displaced even if their numbers rise again. For atoms 1 1 2 3 1 2 from slot 1, m stays
        // at 4 and slots 5 and 6 are displaced.
        if (!displaced && s > s0 && a < previous) displaced = true;
        if (displaced) {
            ++c.ndisp[a];
        } else {
            ++c.norder[a];
            m = s;
        }
        previous = a;
        last = s;
    }
    if (last < s0) none();
    const int N = last;
    // Counts become last slots: 3, 2, 1 turn into 3, 5, 6 in a first molecule. Atom 1 is left out
    // because nothing precedes it.
    for (int a = std::max(f, 2); a <= L; ++a)
        c.nsegat[a] += c.nsegat[a - 1];
    if (!displaced) return;

    // The displaced segments are parked directly behind slot N, which frees their places for the
    // ordered blocks. In the example t is 2 and slots 5 and 6 go to 7 and 8, so the record needs t
    // spare slots for a while.
    const int t = N - m;
    if (N + t > maxseg) {
        write_line(iout, "ERROR: Memory exceeded during sorting of segments !!");
        throw stop_error("ERROR: Memory exceeded during sorting of segments !!");
    }
    for (int s = N; s > m; --s) {
        c.cosseg[static_cast<std::size_t>(s + t)] = c.cosseg[static_cast<std::size_t>(s)];
        c.isegat[static_cast<std::size_t>(s + t)] = c.isegat[static_cast<std::size_t>(s)];
    }
    // Ordered blocks move up by the displaced segments of the atoms below them; from the last atom
    // down, so that no block is overwritten before it moved.
    int below_disp = 0, below_order = 0;
    for (int a = f; a <= L; ++a) {
        below_disp += c.ndisp[a];
        below_order += c.norder[a];
    }
    for (int a = L; a >= f; --a) {
        below_disp -= c.ndisp[a];
        below_order -= c.norder[a];
        // After the subtractions both sums cover only the atoms below a. In the example atom 3
        // moves from slot 4 to 6, atom 2 from 3 to 4, and atom 1 stays. Within a block q runs
        // downwards, as the shift can be smaller than the block.
        const int from = s0 + below_order;
        for (int q = c.norder[a] - 1; q >= 0 && below_disp > 0; --q)
            for (int fld = 1; fld <= 7; ++fld)
                c.cosseg[static_cast<std::size_t>(from + q + below_disp)][fld] =
                    c.cosseg[static_cast<std::size_t>(from + q)][fld];
        // ndisp changes its meaning here, from a count of displaced segments to the last slot
        // already filled for the atom: 2, 4 and 6 in the example.
        c.ndisp[a] = c.nsegat[a] - c.ndisp[a];
    }
    for (int s = m + 1 + t; s <= N + t; ++s) {
        const int a = c.isegat[static_cast<std::size_t>(s)];
        if (a < f || a > L) continue; // an unattached segment keeps no place in the groups
        // Parked segments fill the gap behind their atom's ordered block in file order. Slot 7
        // goes to 3 and slot 8 to 5, after which ndisp equals nsegat for these atoms.
        const int dest = ++c.ndisp[a];
        for (int fld = 1; fld <= 7; ++fld)
            c.cosseg[static_cast<std::size_t>(dest)][fld] = c.cosseg[static_cast<std::size_t>(s)][fld];
    }
}

} // namespace qx::px
