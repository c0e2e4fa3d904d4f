// The $info line read from the control file and the plain-text .cosmo result file.
#include "cosmolib/cosmo_results.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

// Text without blanks at either end, so that callers can test the first character and cut at the
// first inner blank.
std::string left(std::string_view s) {
    std::string t(s);
    adjust_left(t);
    return std::string(trim_right(t));
}

// The control file as lines, read once; lookups skip empty lines and comment lines as the control-file
// search does, and a whole-file lookup stops at "$end".
struct control_lines {
    std::vector<std::string> lines;
    bool qualifies(std::size_t k) const {
        const std::string l = left(lines[k]);
        return !l.empty() && l[0] != '#';
    }
    // First qualifying line from index `from` containing key; in_group stops at the next group line.
    std::ptrdiff_t find(std::size_t from, std::string_view key, bool in_group) const {
        // The key may stand anywhere in the line, so "$disp" also finds "$disp3". With in_group
        // the test for '$' comes before the key, hence the caller has to start after the group's
        // own line. The result is signed because index 0 is a valid hit and -1 means none.
        for (std::size_t k = from; k < lines.size(); ++k) {
            if (!qualifies(k)) continue;
            const std::string l = left(lines[k]);
            if (in_group && l[0] == '$') return -1;
            if (l.rfind("$end", 0) == 0) return -1;
            if (l.find(key) != std::string::npos) return std::ptrdiff_t(k);
        }
        return -1;
    }
};

// Places piece at pos when pos + n <= capacity (the last column stays blank).
bool append(std::string& info, i64& pos, i64 capacity, std::string_view piece) {
    // pos counts from 1 and is the next free column. With capacity 10 and pos 6 a piece of four
    // fills columns 6 to 9 and leaves pos at 10; a piece of five is refused, with info and pos
    // unchanged.
    const i64 n = i64(piece.size());
    if (pos + n > capacity) return false;
    info.replace(std::size_t(pos - 1), piece.size(), piece);
    pos += n;
    return true;
}

std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return s;
}

} // namespace

// Builds the line from left to right as dispersion, method and basis sets, starting at the
// caller's pos. Only the master does anything. The first piece that does not fit ends the work,
// and what was placed before it stays.
void set_info(std::string_view control, const type_mpiparam::mpiparam& mpinodes, std::string& info, i64& pos,
              std::ostream& out, i64 capacity) {
    if (!mpinodes.master) return;
    // append overwrites columns in place, so the blanks up to capacity must exist before the first
    // piece.
    if (i64(info.size()) < capacity) info.resize(std::size_t(capacity), ' ');
    const std::string name(trim_right(control));
    control_lines c;
    // A failed open only warns: c stays empty, each lookup gives -1 and no text is added.
    i64 unit = file_utils::open_seq(name, {.form = "formatted", .status = "old", .cont = true});
    if (unit < 0) {
        out << fstr("(2a)", " COSMO WARNING: set_info: Cannot open file:", name);
    } else {
        std::string line;
        while (fio::read_line(unit, line) == 0)
            c.lines.push_back(line);
        file_utils::releaseunit(unit);
    }

    // Dispersion: the line without its "$", then ";".
    if (auto k = c.find(0, "$disp", false); k >= 0) {
        // For example "$disp3 bj" becomes "disp3 bj;".
        const std::string l = left(c.lines[std::size_t(k)]);
        if (!append(info, pos, capacity, l.substr(1) + ";")) return;
    }
    // Method.
    if (auto k = c.find(0, "$dft", false); k >= 0) {
        // The search stays inside the $dft group, so a "functional" line of a later group is not
        // taken; without one the method is written as "scf".
        auto f = c.find(std::size_t(k) + 1, "functional", true);
        if (f < 0) {
            if (!append(info, pos, capacity, "scf")) return;
        } else {
            // The name is what follows the first blank: "functional b-p" gives ";b-p", preceded by
            // "halvern" when the file has a $rij line. A line without a blank gives an empty name.
            const std::string l = left(c.lines[std::size_t(f)]);
            const auto blank = l.find(' ');
            const std::string func = blank == std::string::npos ? std::string() : left(l.substr(blank + 1));
            if (c.find(0, "$rij", false) >= 0 && !append(info, pos, capacity, "halvern")) return;
            if (!append(info, pos, capacity, ";" + func)) return;
        }
    }
    // Basis sets of $atoms, each name once while it is the last entry of the line.
    auto g = c.find(0, "$atoms", false);
    if (g < 0) return;
    bool first = true;
    for (auto b = c.find(std::size_t(g) + 1, "basis", true); b >= 0;) {
        std::string l = left(c.lines[std::size_t(b)]);
        // A continuation backslash becomes a blank, which the trimming below then removes from the
        // end of the name.
        if (auto bs = l.find('\\'); bs != std::string::npos) l[bs] = ' ';
        const auto eq = l.find('=');
        // After "=" comes the atom selection, then a blank, then the name: "basis =h def-SVP"
        // gives "def-SVP".
        std::string rest = eq == std::string::npos ? std::string() : left(l.substr(eq + 1));
        const auto sp = rest.find(' ');
        const std::string basis = sp == std::string::npos ? std::string() : left(rest.substr(sp));
        const std::string piece = (first ? ";" : ",") + basis;
        first = false;
        // The blank in the search text matches a name only where the padding follows it. After
        // ";def-SVP" a second def-SVP is skipped, but after ";def-SVP,def-TZVP" it is appended
        // again.
        if (info.find(basis + " ") == std::string::npos && !append(info, pos, capacity, piece)) {
            // The dots show that the list was cut short; they too are left out when the line has
            // no room for them.
            if (pos + 4 < capacity) append(info, pos, capacity, ";...");
            return;
        }
        // The search goes on after the line that follows, within the group.
        const std::size_t next = std::size_t(b) + 1;
        if (next >= c.lines.size()) return;
        // The next search starts beyond this line and would not see a '$' on it, so the end of the
        // group has to be checked here.
        const std::string nl = left(c.lines[next]);
        if (!nl.empty() && nl[0] == '$') return;
        b = c.find(next + 1, "basis", true);
    }
}

// Collects the whole file in one string and writes it at the end. Lengths arrive in bohr.
// $coord_rad and the segment positions keep that unit, while radii, $coord_car and the segment
// areas are converted to Angstrom.
void writecosmo(i64 unit, double qsum, double oc_corr_charge, double etot, double ediel, double oc_corr_energy,
                std::span<const std::string> labels, std::span<const double> coord, std::span<const i64> nuc,
                i64 natoms, std::span<const i64> iatsp, std::span<const double> qcos, std::span<const double> phi,
                std::span<const double> ar, std::span<const double> cosurf, std::string_view info, i64 ninfo,
                const cosmo_module::cosmo_data& s, const cosmo_module::cosmo_arrays& a) {
    std::string out;
    auto put = [&](const std::string& t) { out += t; };
    const bool iso = s.isodens || s.isorad;
    put("$info\n");
    // ninfo may exceed the length of info, so the smaller of the two is used; trailing blanks are
    // dropped.
    put(std::string(trim_right(info.substr(0, std::size_t(std::min<i64>(ninfo, i64(info.size())))))) + "\n");
    if (s.read_map_frozen) {
        put("# FROZEN CHARGES USED: \n");
        put("# Frozen data from: " + std::string(trim_right(s.cosdat)) + "\n");
    }
    if (s.write_fix_charge) put("# DATA NOT CORR. (outlying charge correction)\n");
    put("$cosmo\n");
    // The screening the stored charges belong to: those of a DCOSMO-RS run are conductor charges (fepsi 1)
    // whatever the solvent's permittivity.
    // epsilon and rsolv as the $cosmo group of a control file carries them: a value beyond the file's own
    // layout in the quantity's wider form, which the readers of this block take too (they read it as the
    // group, list-directed).
    if (s.fepsi == 1.0) {
        put("  epsilon=infinity\n");
    } else {
        put("  epsilon=" + cosmo::epsilon.written(s.epsilon, "the .cosmo file") + "\n");
    }
    if (s.freq_dist_step) put(fstr("(a,f5.2)", "  refind=", s.refind));
    // Cavities of the isodens or isorad kind are described by their grid, its spacing in Angstrom
    // and its number of points, in place of nppa.
    if (iso) {
        put(fstr("(a,f9.3)", "  dx=", s.dx * cosmo_bohr));
        put(fstr("(a,i7)", "  basgrd points=", s.nbasgrd));
    } else {
        put(fstr("(a,i6)", "  nppa=", s.nppa));
    }
    put(fstr("(a,i5)", "  nspa=", s.nspa));
    put(fstr("(a,g12.6)", "  disex=", s.disex));
    put("  rsolv=" + cosmo::rsolv.written(s.rsolv * cosmo_bohr, "the .cosmo file") + "\n");
    put(fstr("(2a)", "  cavity ", s.cavity != 0 ? "closed" : "open  "));
    put(fstr("(a,g9.2)", "  phsran=", s.phsran));
    put(fstr("(a,g9.2)", "  ampran=", s.ampran));
    put("$cosmo_data\n");
    put(fstr("(a,f14.7)", "  fepsi=", s.fepsi));
    put(fstr("(a,g12.6)", "  disex2=", s.disex2));
    put(fstr("(a,i5)", "  nsph=", s.nsph));
    put(fstr("(a,i5)", "  nps=", a.nps));
    // npsd also counts the npspher segments of the outer cavity, which follow the first nps; the
    // segment table below lists only those nps.
    put(fstr("(a,i5)", "  npsd=", a.nps + a.npspher));
    put(fstr("(a,i5)", "  npspher=", a.npspher));
    put(fstr("(a,f8.2)", "  area=", s.area));
    put(fstr("(a,f12.2)", "  volume=", s.volume));
    if (s.freq_dist_step) put(fstr("(a,f14.7)", "  fn2=", s.fn2));

    put("$coord_rad\n");
    const std::string header = "#atom   x                  y                  z             element  radius [A]";
    put(header + (s.isodens ? " isodens[a.u.]" : "") + "\n");
    // Stays set once an atom needs it, so the rows after that atom are wide too, while those
    // before it keep the narrow layout.
    bool wide = false;
    for (i64 i = 0; i < natoms; ++i) {
        const double* x = &coord[std::size_t(3 * i)];
        // i3 ends at 999, and f18.14 leaves three places before the point, enough for -99 but not
        // for -100. The wide formats use i5 and f0.14, which takes as many places as the value
        // needs.
        if (i + 1 >= 1000 || std::abs(x[0]) >= 100.0 || std::abs(x[1]) >= 100.0 || std::abs(x[2]) >= 100.0)
            wide = true;
        const std::string el = pad_to(labels[std::size_t(i)], 2);
        // srad includes the solvent radius, which is taken off before the conversion: 5.0 and
        // 2.457 bohr give about 1.346 Angstrom.
        const double rad = (s.srad[std::size_t(i)] - s.rsolv) * cosmo_bohr;
        const char* f = wide ? (s.isodens ? "(1x,i5,3(1x,f0.14),2x,a2,2x,f10.5,1x,g9.2)" : "(1x,i5,3(1x,f0.14),2x,a2,2x,f10.5)")
                             : (s.isodens ? "(1x,i3,3(1x,f18.14),2x,a2,2x,f10.5,1x,g9.2)" : "(1x,i3,3(1x,f18.14),2x,a2,2x,f10.5)");
        if (s.isodens) {
            put(fstr(f, i + 1, x[0], x[1], x[2], el, rad, s.deniso[std::size_t(i)]));
        } else {
            put(fstr(f, i + 1, x[0], x[1], x[2], el, rad));
        }
    }

    put("$coord_car\n!BIOSYM archive 3\nPBC=OFF\ncoordinates from COSMO calculation\n!DATE \n");
    // A counter per nuclear charge, for every element the symbol lookup knows; dummy centres and
    // unknown symbols (charge 0 or -1) share slot 0.
    std::vector<i64> count(119, 0);
    for (i64 i = 0; i < natoms; ++i) {
        const i64 z = nuc[std::size_t(i)];
        // n refers to the counter just raised, so O, H, H are named O1, H1 and H2.
        const i64& n = ++count[std::size_t(z >= 1 && z <= 118 ? z : 0)];
        // Padding to two characters also makes el[0] exist for an empty label. A label "cl" gives
        // the element "Cl" and the atom name "CL1".
        const std::string lab = pad_to(labels[std::size_t(i)], 2);
        std::string el = lab;
        el[0] = char(std::toupper(static_cast<unsigned char>(el[0])));
        std::string atom = upper(el);
        atom = std::string(trim_right(atom)) + std::to_string(n);
        const double* x = &coord[std::size_t(3 * i)];
        put(fstr("(a5,3f15.9,a,a2,6x,a2,f7.3)", pad_to(atom, 5), x[0] * cosmo_bohr, x[1] * cosmo_bohr,
                 x[2] * cosmo_bohr, " COSM 1      ", lab, el, 0.0));
    }
    put("end\nend\n");

    put("$screening_charge\n");
    put(fstr("(a,f10.6)", "  cosmo      = ", qsum));
    put(fstr("(a,f10.6)", "  correction = ", oc_corr_charge));
    put(fstr("(a,f10.6)", "  total      = ", qsum + oc_corr_charge));
    put("$cosmo_energy\n");
    put(fstr("(a,f17.10)", "  Total energy [a.u.]            =   ", etot));
    put(fstr("(a,f17.10)", "  Total energy + OC corr. [a.u.] =   ", etot + oc_corr_energy));
    // Kept for readers of older files: half the correction, marked as not a meaningful value.
    put(fstr("(a,f17.10,2a)", "  Total energy corrected [a.u.]  =   ", etot + 0.5 * oc_corr_energy,
             " Note: incorrect value", " contained for downward compatibility"));
    put(fstr("(a,f17.10)", "  Dielectric energy [a.u.]       =   ", ediel));
    put(fstr("(a,f17.10)", "  Diel. energy + OC corr. [a.u.] =   ", ediel + oc_corr_energy));

    put("$segment_information\n");
    put("# n             - segment number\n");
    put("# atom          - atom associated with segment n\n");
    put("# position      - segment coordinates [a.u.]\n");
    put("# charge        - segment charge (corrected)\n");
    put("# area          - segment area [A**2]\n");
    put("# potential     - solute potential on segment (A length scale)\n");
    put("#\n");
    if (s.freq_dist_step) put("# fixed charge  - fixed part of charge\n");
    put("#  n   atom" + std::string(14, ' ') + "position (X, Y, Z)" + std::string(19, ' ') +
        (s.freq_dist_step ? "charge         area        fixed charge     potential\n"
                          : "charge         area        charge/area     potential\n"));
    put("#\n#\n");
    if (s.write_fix_charge) put("# !!! UNCORRECTED VALUES !!!\n");
    for (i64 i = 0; i < a.nps; ++i) {
        const auto u = std::size_t(i);
        // Converted first because the charge per area below is per square Angstrom. The potential
        // is divided by the bohr length, from charge per bohr to charge per Angstrom: 0.1 becomes
        // about 0.189.
        const double area = ar[u] * cosmo_bohr2;
        put(fstr("(i5,i5,7f15.9)", i + 1, iatsp[u], cosurf[3 * u], cosurf[3 * u + 1], cosurf[3 * u + 2], qcos[u], area,
                 qcos[u] / area, phi[u] / cosmo_bohr));
    }
    // Nothing reaches the unit before this point, so the sections appear together and in order.
    fio::write_text(unit, out);
}

} // namespace qx
