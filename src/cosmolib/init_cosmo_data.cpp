// The COSMO input: defaults, the radii file, $cosmo_atoms and the COSMO groups of the control file; the
// settings table and the control-file check.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_quantities.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/cosmoatodef.hpp"
#include "pdummylib/smpi.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/install_dir.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <type_traits>

namespace qx::cosmo_module {

namespace {

using i64 = std::int64_t;
// The COSMO input's Angstrom values become bohr with the factor the result files convert back with.
constexpr double bohr = cosmo_bohr;
constexpr std::size_t line_len = 200;

void say(const cosmo_data& c, std::string_view text) {
    out_of(c) << text << '\n';
}

std::string trimmed(std::string_view s) {
    return std::string(trim_right(s));
}

std::string trim_newline(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string left(std::string s) {
    adjust_left(s);
    return s;
}

// The outlying-charge correction puts its outer segments routf*rsolv outside the cavity and spreads the
// outer charges over the cavity with rsolv as the width, so without a positive rsolv (and, where the
// outer layer is built from the atom spheres, a positive routf) the outer layer lies on the cavity and
// the correction would divide by zero. There is then no correction to make: the run goes on as with
// no_oc, saying so, rather than ending in NaN. A negative solvent radius is refused.
void check_outer_cavity(cosmo_data& c) {
    if (c.rsolv < 0.0) {
        say(c, trim_right(fstr("(a,f10.5)", " COSMO: ERROR: rsolv [A] =", c.rsolv * bohr)));
        quit("COSMO: ERROR: negative rsolv");
    }
    const bool sphere_layer = !(c.isodens && c.dens_oc);
    if (c.no_oc || (c.rsolv > 0.0 && (!sphere_layer || c.routf > 0.0))) return;
    say(c, trim_right(fstr("(a,f10.5,a,f10.5)", " COSMO: WARNING: rsolv [A] =", c.rsolv * bohr,
                           "  routf =", c.routf)));
    say(c, "                 leave no outer cavity for the outlying charge correction:");
    say(c, "                 the correction is skipped (as with no_oc)");
    c.no_oc = true;
}

// The text after the first '=' of the line (the whole line without one).
std::string after_eq(std::string_view line) {
    const auto p = line.find('=');
    return std::string(p == std::string_view::npos ? line : line.substr(p + 1));
}

// The value word of a keyword line: the first word after blanks and '=' signs, up to a comma or slash
// (the separators the list-directed reader stops at).
std::string value_word(std::string_view text) {
    std::string w = first_word(text);
    return w.substr(0, w.find_first_of(",/"));
}

// A real read from text into v when it lies in d. A word that is no number leaves v as it was (false);
// one that reads as a number outside d (nan, inf, 1e999 always) stops the run with where in the message.
bool read_value(const std::string& text, double& v, std::string_view where, const number_domain& d,
                std::string_view field) {
    return read_real_in(value_word(text), v, d, field, where);
}

// An integer read from text into v when it lies in d. A word that is no integer (abc, 2.5, and nan or inf
// too) leaves v as it was (false), so that the keyword's "cannot read" line and its default stand.
bool read_value(const std::string& text, i64& v, std::string_view where, const number_domain& d,
                std::string_view field) {
    return read_count_in(value_word(text), v, d, field, where);
}

// The keyword lines of the group the unit stands on: empty and comment lines skipped, up to a '$' line.
bool next_keyword_line(i64 unit, std::string& line) {
    for (;;) {
        std::string raw;
        const int st = fio::read_line(unit, raw, line_len);
        if (st != 0) return false;
        line = left(pad_to(raw, line_len));
        if (trimmed(line).empty() || line[0] == '#') continue;
        return line[0] != '$';
    }
}

bool search(i64 unit, std::string& line, std::string_view key, i64 mode = 1) {
    i64 ipos = 0;
    line.assign(line_len, ' ');
    getstr(unit, mode, ipos, line, key);
    return ipos >= 0;
}

bool prefix(std::string_view line, std::string_view key) {
    return line.substr(0, key.size()) == key;
}
bool exact(std::string_view line, std::string_view key, std::size_t cols) {
    return pad_to(line.substr(0, std::min(cols, line.size())), cols) == pad_to(key, cols);
}

// Largest tessellation size 10*3^i*4^j + 2 not above nspa, and the hydrogen count that goes with it.
void recalc_segments(cosmo_data& c, i64 read) {
    const double l = std::log(0.1 * double(read) - 0.199999);
    const i64 jmax = std::isfinite(l) ? i64(l / std::log(4.0)) : -1;
    i64 e = 0;
    for (i64 j = 0; j <= jmax; ++j) {
        const i64 i = i64((l - double(j) * std::log(4.0)) / std::log(3.0));
        e = std::max(e, i64(std::llround(std::pow(3.0, double(i)) * std::pow(4.0, double(j)))));
    }
    c.nspa = 10 * e + 2;
    if (c.nspa != read) out_of(c) << fstr("(a,i5)", "COSMO: nspa value recalculated. New value: ", c.nspa);
    const i64 t = e % 3 != 0 ? e / 4 : e / 3;
    c.nsph = std::max<i64>(12, 10 * t + 2);
    if (c.isodens && c.nspa == 162 && c.nsph != 92) {
        say(c, "COSMO: PLEASE NOTE: nspa=162 is default for $cosmo_isodens ");
        out_of(c) << fstr("(2a,i5)", "       But due to the explicit input of nspa, nsph will be ",
                          "recalculated to a non-default value of: ", c.nsph);
    }
}

bool contains_inf(std::string_view s) {
    return s.find("inf") != std::string_view::npos || s.find("INF") != std::string_view::npos ||
           s.find("Inf") != std::string_view::npos;
}

void read_isodens_group(i64 unit, std::string_view control, std::string_view group, cosmo_data& c,
                        const mpiparam& mp, bool smp) {
    std::string line;
    auto value = [&](double& field, const number_domain& d, const char* name) {
        return read_value(after_eq(line), field, number_place(group, control, line), d, name);
    };
    while (next_keyword_line(unit, line)) {
        if (prefix(line, "dx")) {
            // a step below the least is raised to it with a warning, as the group's readers always did
            double v = 0.0;
            if (!value(v, number_domain::finite(), "dx")) {
                say(c, "COSMO: cannot read dx from $cosmo_isodens -> using default");
                continue;
            }
            if (v < 0.1) {
                say(c, " COSMO: WARNING: dx val. of $cosmo_isodens smaller than ");
                say(c, "                 the allowed min. (0.1A) -> using 0.1 A instead");
                v = 0.1;
            }
            c.dx = v / bohr;
        } else if (prefix(line, "dens_oc")) {
            if (mp.parallel || smp) quit("density bases OC not implemented in parallel version");
            c.dens_oc = true;
            // the density of the outer cavity's surface
            if (line.find('=') != std::string::npos && !value(c.dens_oc_val, number_domain::positive(), "dens_oc"))
                say(c, "COSMO: cannot read dens_oc from $cosmo_isodens -> using default");
        } else if (prefix(line, "all_dens")) {
            c.use_one_dens = true;
            if (line.find('=') == std::string::npos) quit("COSMO: cannot read all_dens= value from $cosmo_isodens");
            double v = 0.0;
            if (!value(v, number_domain::finite(), "all_dens"))
                quit("COSMO: ERROR: cannot read all_dens= value from $cosmo_isodens");
            if (v < 0.0) quit("COSMO: ERROR: neg. read all_dens= value detected");
            c.dens_all_val = v;
        } else if (exact(line, "no_refine", 9)) {
            c.refine = false;
        } else if (exact(line, "no_bvec_deri", 12)) {
            c.bvec_deri = false;
        } else if (exact(line, "seg_seg_only", 12)) {
            c.seg_seg_only = true;
        } else {
            quit("ERROR: unknown keyword in $cosmo_isodens/isorad section detected: " + trimmed(line));
        }
    }
}

// The lines that gave the grid sizes, for the checks once the whole group is read (empty: not given).
struct grid_lines {
    std::string nppa, nsph, nspa, routf;
};

// The grid sizes once the group is read, for the standard cavity (the isodensity cavity builds no basis
// grid and makes its segments from its own box): a basis-grid size the sphere grids cannot have is
// refused with the grid builder's words before anything runs, and no more segments per atom than basis
// points (every segment is made of points; with more seeds than points the surplus would only cost time).
void check_grids(const cosmo_data& c, std::string_view control, const grid_lines& g) {
    if (c.isodens || c.isorad) return;
    if (!g.nppa.empty() && !cosmo::admissible_grid_size(c.nppa)) {
        say(c, "value of nppa not allowed:  it must be 10*3**k*4**l+2");
        quit(number_place("$cosmo", control, g.nppa) + ": value of nppa not allowed: it must be 10*3**k*4**l+2");
    }
    auto check = [&](i64 n, const std::string& line, const char* name) {
        if (!line.empty())
            checked_count(n, "", number_domain::count(12).at_most(double(c.nppa)), name,
                          number_place("$cosmo", control, line));
    };
    check(c.nsph, g.nsph, "nsph");
    check(c.nspa, g.nspa, "nspa");
}

// The outer layer of the outlying-charge correction lies routf*rsolv beyond the atom spheres: a distance
// that the segment positions and their differences hold, below 1e307 bohr, judged once both values are
// read, whatever their order in the group (rows cosmo_routf_huge and cosmo_routf_huge_negative).
void check_outer_layer(const cosmo_data& c, std::string_view control, const std::string& line) {
    if (line.empty() || std::fabs(c.routf) * c.rsolv <= cosmo::outer_layer_most) return;
    quit(number_place("$cosmo", control, line) + ": routf \"" + value_word(after_eq(line)) +
         "\" is outside |routf*rsolv| <= 1e307 bohr" +
         trim_newline(fstr("(a,f0.4,a)", " (rsolv ", c.rsolv * bohr, " A)")));
}

struct ion_state {
    double x = 0.5;
    bool flag = false;
};

void read_cosmo_group(i64 unit, std::string_view control, cosmo_data& c, ion_state& ion,
                      std::string* cosmorel, grid_lines& grid_lines) {
    std::string line;
    bool nsph_read = false;
    auto place = [&] { return number_place("$cosmo", control, line); };
    // A value that cannot be read prints the keyword's line and the field keeps its value; one that reads
    // as a number outside what the field can be stops the run with the line and the value.
    auto number = [&](auto& field, const number_domain& d, std::string_view name) {
        auto v = field;
        if (!read_value(after_eq(line), v, place(), d, name)) {
            say(c, "COSMO: cannot read " + std::string(name) + " from $cosmo -> using default");
            return false;
        }
        field = v;
        return true;
    };
    while (next_keyword_line(unit, line)) {
        if (prefix(line, "epsilon")) {
            if (contains_inf(after_eq(line))) continue;
            double eps = 0.0;
            if (!number(eps, number_domain::finite(), cosmo::epsilon.name)) continue;
            // -1 is the record's own mark of an infinite permittivity (a conductor), as "infinity" is; 1 is
            // the vacuum, which screens nothing. No value below 1 is a dielectric constant: the factor
            // (eps - 1)/(eps + x) would screen with the wrong sign or divide by zero.
            if (eps == cosmo::conductor_epsilon) {
                c.epsilon = cosmo::conductor_epsilon;
                c.fepsi = 1.0;
                continue;
            }
            if (!cosmo::epsilon.accepted().holds(eps)) {
                std::string given = after_eq(line);
                given.erase(0, std::min(given.find_first_not_of(' '), given.size()));
                quit("COSMO: ERROR: epsilon=" + std::string(trim_right(given)) +
                     " in $cosmo is no permittivity: give a value of 1 or more, or epsilon=infinity (or -1) "
                     "for a conductor");
            }
            c.epsilon = eps;
            const auto pe = line.find("ion=");
            if ((line.find("ion") != std::string::npos && pe == std::string::npos) || ion.flag) {
                ion.x = 0.0;
                ion.flag = true;
            }
            if (pe != std::string::npos) {
                // the shift x of (eps - 1)/(eps + x): from 0 (the ions' Gauss law) upwards
                if (!read_value(line.substr(pe + 4), ion.x, place(), number_domain::non_negative(), "ion"))
                    out_of(c) << lstr("Error reading epsilon line in cosmo");
                ion.flag = true;
            }
            c.fepsi = (c.epsilon - 1.0) / (c.epsilon + ion.x);
        } else if (prefix(line, "ion") && !ion.flag) {
            ion.flag = true;
            if (cosmo::is_conductor(c.epsilon) || c.epsilon == 0.0) continue;
            ion.x = 0.0;
            c.fepsi = (c.epsilon - 1.0) / c.epsilon;
            out_of(c) << lstr("Ion flag found in cosmo epsilon value, using ")
                      << lstr("   (eps - 1)/(eps + 0)         ");
        } else if (prefix(line, "nppa")) {
            number_domain points = cosmo::nppa.accepted();
            points.costing(cosmo::grid_point_bytes(c.natoms));
            if (number(c.nppa, points, cosmo::nppa.name)) grid_lines.nppa = trimmed(line);
        } else if (prefix(line, "nsph")) {
            if (number(c.nsph, cosmo::nsph.accepted(), cosmo::nsph.name)) grid_lines.nsph = trimmed(line);
            nsph_read = true;
        } else if (prefix(line, "nspa")) {
            i64 v = 0;
            if (!number(v, cosmo::nspa.accepted(), cosmo::nspa.name)) continue;
            grid_lines.nspa = trimmed(line);
            if (nsph_read) {
                c.nspa = v;
            } else {
                recalc_segments(c, v);
            }
        } else if (prefix(line, "disex")) {
            // the near-field distance in units of the mean segment distance
            number(c.disex, cosmo::disex.accepted(), cosmo::disex.name);
        } else if (prefix(line, "rsolv")) {
            double v = 0.0;
            if (number(v, cosmo::rsolv.accepted(), cosmo::rsolv.name)) c.rsolv = v / bohr;
        } else if (prefix(line, "routf")) {
            if (number(c.routf, cosmo::routf.accepted(), cosmo::routf.name)) grid_lines.routf = trimmed(line);
        } else if (prefix(line, "phsran")) {
            number(c.phsran, number_domain::finite(), cosmo::phsran.name);
            // The declaration's bottom, and a top that depends on the number of atoms: beyond about 1e280
            // the power of the last atom's displacement overflows and leaves it at NaN.
            if (!cosmo::phsran.domain.holds(c.phsran) ||
                !std::isfinite(std::pow(c.phsran + 5.0 * double(c.natoms) + 3.0, 1.1)))
                quit(number_place("$cosmo", control, line) +
                     ": phsran leaves the random displacements of the atoms undefined: give a value from -6 "
                     "up to about 1e280");
        } else if (prefix(line, "ampran")) {
            number(c.ampran, cosmo::ampran.accepted(), cosmo::ampran.name);
        } else if (prefix(line, "refind")) {
            double n = 0.0;
            if (number(n, cosmo::refind.accepted(), cosmo::refind.name)) {
                c.refind = n;
                c.fn2 = (n * n - 1.0) / (n * n + 0.5);
            }
        } else if (exact(line, "allocate_nps", 12)) {
            // a capacity of 1 or more sizes the segment arrays (the A-matrix grows with its square); 0 and
            // below leave the sizes to the cavity
            if (number(c.allocate_nps, number_domain::finite(), "allocate_nps") &&
                c.allocate_nps >= 1)
                require_memory(place() + ": allocate_nps " + std::to_string(c.allocate_nps) + " segments",
                               segment_array_bytes(double(c.allocate_nps)));
        } else if (exact(line, "old_output", 12)) {
            c.new_output = false;
        } else if (exact(line, "new_output", 12)) {
            c.new_output = true;
        } else if (exact(line, "use_old_amat", 12)) {
            c.use_old_amat = true;
        } else if (exact(line, "use_old_grad", 12)) {
            c.transfer_oc_qos = true;
        } else if (prefix(line, "cavity")) {
            if (line.find("open") != std::string::npos) c.cavity = 0;
        } else if (exact(line, "no_cav_chk", 10)) {
            c.use_cavity_check = false;
        } else if (exact(line, "use_contcav", 11)) {
            c.use_contcav = true;
        } else if (prefix(line, "no_oc")) {
            c.no_oc = true;
        } else if (exact(line, "point_charges", 13)) {
            c.point_charges = true;
        } else if (prefix(line, "nofast")) {
            c.nofast = true;
        } else if (prefix(line, "cosmorel")) {
            if (cosmorel) *cosmorel = trimmed(line.substr(8)).substr(0, 512);
        } else {
            quit("COSMO ERROR: unknown keyword in $cosmo section detected: " + trimmed(line));
        }
    }
}

void read_correlated_group(i64 unit, std::string_view control, cosmo_data& c) {
    std::string line;
    auto threshold = [&](double& field, const char* name) {
        double v = 0.0;
        if (!read_value(after_eq(line), v, number_place("$cosmo_correlated", control, line),
                        number_domain::finite(), name)) {
            say(c, std::string("COSMO: cannot read ") + name + " from $cosmo_correlated -> using default");
        } else if (v > 0.0) {
            field = v;
        } else {
            out_of(c) << fstr("(a,e6.2,a)", std::string("COSMO: unreasonable ") + name + " value(", v,
                              ") -> using default");
        }
    };
    while (next_keyword_line(unit, line)) {
        if (prefix(line, "nocphf")) {
            c.cosmo_cphf = false;
        } else if (prefix(line, "cycle")) {
            c.transfer_corr_data = c.read_cosmo_data = c.frozen_charges = true;
        } else if (prefix(line, "econv")) {
            threshold(c.thrdene, "econv");
        } else if (prefix(line, "qmaxconv")) {
            threshold(c.thrqmax, "qmaxconv");
        } else if (prefix(line, "qrmsconv")) {
            threshold(c.thrqrms, "qrmsconv");
        } else {
            quit("COSMO ERROR: unknown keyword detected: " + trimmed(line));
        }
    }
}

// The text after the '=' of a group line, left-adjusted, as the name of a file. A line that fills the
// whole buffer may hold a longer name, which is refused rather than cut.
std::string group_value(const std::string& line) {
    if (line.size() >= line_len && line[line_len - 1] != ' ')
        quit("COSMO ERROR: file name too long in " + trimmed(line).substr(0, trimmed(line).find(' ')));
    return trimmed(left(pad_to(after_eq(line), line_len)));
}

std::string radii_file() {
    for (const char* var : {"QUIVRDIR", "QUIVRWINDIR"}) {
        std::string dir;
        if (std::string_view(var) == "QUIVRDIR") {
            dir = quivrdir(); // the variable, or the shipped share/ beside the program
        } else if (const char* e = std::getenv(var)) {
            dir = trimmed(e);
        }
        if (dir.empty()) continue;
        const std::string f = dir + "/parameter/radii.cosmo";
        std::error_code ec;
        if (std::filesystem::is_regular_file(f, ec)) return f;
    }
    return {};
}

std::string symbol2(std::string_view s) {
    std::string t = pad_to(s.substr(0, std::min<std::size_t>(2, s.size())), 2);
    for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return t;
}

void read_radii(cosmo_data& c, std::span<const std::string> symbols) {
    const std::string file = radii_file();
    if (file.empty()) {
        say(c, " COSMO: cannot find radii.cosmo file of distribution");
        say(c, "        using radii from control file only !        ");
        return;
    }
    unit_guard g(file_utils::open_seq(file, {.form = "formatted", .status = "old"}));
    const i64 unit = g.unit;
    std::string line;
    for (;;) {
        const int st = fio::read_line(unit, line, line_len);
        if (st < 0) break;
        if (st > 0) quit("COSMO: Error reading radii.cosmo file");
        if (line.starts_with("#") || line.starts_with("Version")) continue;
        std::string sym(2, ' ');
        double radius = -1.0, unused = -1.0, iso = -1.0;
        // a radius or isodensity value that is no finite number would pass the checks of the radii
        const std::string in = "radii file " + file;
        const number_domain any = number_domain::finite();
        const int rs = lread(line, sym, fref(radius, any, "", in), fref(unused, any, "", in), fref(iso, any, "", in));
        if (rs > 0 || trimmed(sym).empty()) {
            if (trimmed(line).empty()) continue;
            say(c, " COSMO: cannot read following line of radii.cosmo file:");
            say(c, "        " + trimmed(line));
            continue;
        }
        // A radius of 0 or less stands for none (the atom then needs one from $cosmo_atoms); any other is one
        // that solvprep writes into $cosmo_atoms, so it is held to what that group takes back.
        if (radius > 0.0) cosmo::cavity_radius.checked(radius, "", in + ", line \"" + trimmed(line) + "\"");
        // The file's symbols are matched whatever their case.
        const std::string s2 = symbol2(sym);
        for (std::size_t i = 0; i < symbols.size(); ++i)
            if (symbol2(symbols[i]) == s2) {
                c.srad[i] = radius / bohr;
                c.deniso[i] = iso;
            }
    }
}

} // namespace

void init_cosmo_data(std::string_view control, const mpiparam& mp, i64 natoms, i64 nsymop,
                     std::span<const std::string> symbols, cosmo_data& c, bool smp, bool reinit,
                     std::string* cosmorel) {
    ++c.ninit;
    if (c.ninit > 1 && !reinit) {
        say(c, "COSMO: already initialized");
        return;
    }
    {
        const i64 ninit = c.ninit;
        std::ostream* const out = c.out;
        // A re-initialisation starts from the defaults; the DCOSMO-RS arrays go with the old record.
        c = cosmo_data{};
        c.ninit = ninit;
        c.out = out;
    }
    c.fixcosq = trimmed(c.cosdat) + ".fix";
    c.origcosdat = trimmed(c.cosdat) + ".orig";
    if (const auto p = c.origcosdat.find(".tmp"); p != std::string::npos)
        c.origcosdat = trimmed(c.origcosdat.substr(0, p) + "_orig.tmp");
    c.natoms = natoms;
    ion_state ion;
    if (mp.master) {
        unit_guard g(file_utils::open_seq(control, {.form = "formatted"}));
        const i64 unit = g.unit;
        std::string line;
        c.isorad = search(unit, line, "$cosmo_isorad");
        c.isodens = search(unit, line, "$cosmo_isodens");
        if (c.isorad && c.isodens) quit("COSMO $cosmo_isorad and $cosmo_isodens cannot be combined");
        if (c.isorad || c.isodens) {
            c.iso_newcav = 1;
            c.nspa = 162;
            c.nsph = 92;
            if (nsymop > 1) quit("ERROR: symmetry not impl. for isodensity COSMO. Please use C1");
            search(unit, line, c.isorad ? "$cosmo_isorad" : "$cosmo_isodens");
            read_isodens_group(unit, control, c.isorad ? "$cosmo_isorad" : "$cosmo_isodens", c, mp, smp);
            if (c.isorad && c.use_one_dens) quit("ERROR: illegal keyword combination: $cosmo_isorad + all_dens");
            if (c.isorad && c.dens_oc) quit("ERROR: illegal keyword combination: $cosmo_isorad + dens_oc");
        }
        c.srad.assign(std::size_t(natoms), -1.0);
        c.deniso.assign(std::size_t(natoms), -1.0);
        c.srad_allocated = c.deniso_allocated = true;
        read_radii(c, symbols);

        cosmo_atom_radii def;
        def.next.assign(std::size_t(natoms), 0);
        def.group.assign(std::size_t(natoms), 0);
        def.radius = c.srad;
        def.nwithout = natoms;
        i64 status = 0;
        cosmoatodef(unit, natoms, symbols, def, status);
        // A $cosmo_atoms group that cannot be read would leave atoms on radii the user did not ask for.
        if (status == 1) {
            say(c, "COSMO: WARNING: problem reading $cosmo_atoms");
            quit("COSMO: ERROR: problem reading $cosmo_atoms");
        }
        c.srad = def.radius;

        double hmin = 9999.0;
        for (i64 i = 0; i < natoms; ++i) {
            if (c.srad[std::size_t(i)] <= 0.0) {
                out_of(c) << fstr("(a,i5)", "COSMO: ERROR: no radius defined for atoms number ", i + 1);
                quit("COSMO: ERROR: missing radius");
            }
            if (symbol2(symbols[std::size_t(i)]) == "h ") hmin = std::min(hmin, c.srad[std::size_t(i)]);
        }
        if (hmin < 999.0) c.rsolv = hmin;
        if (c.isodens) {
            for (i64 i = 0; i < natoms; ++i) {
                if (c.use_one_dens) {
                    c.deniso[std::size_t(i)] = c.dens_all_val;
                } else if (c.deniso[std::size_t(i)] <= 0.0) {
                    out_of(c) << fstr("(a,i5)", "COSMO: ERROR: no isodensity value def. for atoms number ",
                                      i + 1);
                    quit("COSMO: ERROR: missing isodensity value");
                }
            }
        }

        bool found = search(unit, line, "$cosmo");
        while (found && line.find("$cosmo_") != std::string::npos) found = search(unit, line, "$cosmo", 0);
        if (!found) quit("COSMO: STRANGE ERROR $cosmo not found in control");
        grid_lines grids;
        read_cosmo_group(unit, control, c, ion, cosmorel, grids);
        check_grids(c, control, grids);
        check_outer_layer(c, control, grids.routf);
        check_outer_cavity(c);
        for (double& s : c.srad) s += c.rsolv;

        if (search(unit, line, "$cosmo_out")) {
            const std::string v = group_value(line);
            if (v.empty()) {
                say(c, "COSMO: cannot read $cosmo_out -> using default");
            } else {
                c.basename = v;
            }
            if (c.basename.find(".cosmo") != std::string::npos) c.plaincosmo = true;
        }
        if (search(unit, line, "$cosmo_data")) {
            const std::string v = group_value(line);
            if (v.empty()) {
                say(c, "COSMO: cannot read $cosmo_data -> using default");
            } else {
                c.cosdat = v;
            }
            if (trimmed(c.basename) == trimmed(c.cosdat)) {
                say(c, " COSMO: $cosmo_out and $cosmo_data are quite similar");
                say(c, "        Please use different names");
                quit("COSMO: output files quite similar");
            }
            c.fixcosq = trimmed(c.cosdat) + ".fix";
            c.origcosdat = trimmed(c.cosdat) + ".orig";
        }
        if (search(unit, line, "$cosmo_correlated")) {
            c.keep_amat = true;
            read_correlated_group(unit, control, c);
        }
        if (search(unit, line, "$cosmo_num_freq")) {
            i64 ipos = 0;
            std::string l2 = line;
            getstr(unit, -1, ipos, l2, "prepare");
            if (ipos >= 0) {
                c.write_fix_charge = true;
            } else {
                c.read_map_frozen = c.freq_dist_step = true;
            }
        }
        if (search(unit, line, "$dcosmo_rs")) {
            if (c.read_cosmo_data || c.frozen_charges) {
                out_of(c)
                    << "\n    COSMO: bad keyword combination\n   Please do not specify $dcosmo_rs together\n"
                    << "   with special setting for num. freq. or correlated calculations\n";
                quit(" COSMO: bad keyword combination");
            }
            if (mp.parallel) quit("DCOSMO-RS not implemented in parallel version");
            if (line.find('=') == std::string::npos)
                quit("COSMO ERROR: cannot locate the pot. file in: $dcosmo_rf file=...");
            std::string name = group_value(line);
            std::error_code ec;
            if (!std::filesystem::exists(name, ec)) {
                // Only plain names are looked up in the parameter directory.
                if (name.find("..") != std::string::npos)
                    quit("COSMO ERROR: cannot locate the pot. file in: $dcosmo_rf file=...");
                name = quivrdir() + "/parameter/" + name;
            }
            c.solvdat = name;
            c.dcosmo_rs = true;
            double eps_file = 0.0;
            i64 npoint = 0;
            c.c0 = 0.0;
            fit_rspot_stati(c.solvdat, c.npot, npoint, eps_file, c.molfrac, c.temperature, c.sum_x_vol,
                            c.sum_x_area, c.lambda_3, c.c0, out_of(c));
            if (std::abs(c.c0) < 1.0e-10) quit("COSMO ERROR: cannot read c0 value from potential file");
            c.nspline = (npoint - 1) / c.nintv;
            if (eps_file > 0.0 && cosmo::is_conductor(c.epsilon)) c.epsilon = eps_file;
            if (std::abs(c.sum_x_vol * c.sum_x_area * c.lambda_3) > 1.0e-10) c.rs_comb = true;
            c.spotc.assign(static_cast<std::size_t>(std::max<i64>(5 * c.nspline * c.npot, 0)), 0.0);
            c.iatpot.assign(static_cast<std::size_t>(natoms), 0);
            c.spotc_allocated = c.iatpot_allocated = true;
            std::vector<std::string> syms(symbols.begin(), symbols.end());
            fit_rspot(c.solvdat, c.spotc, c.nspline, npoint, c.npot, natoms, c.iatpot, syms, out_of(c));
            c.fcrs = cosmo::is_conductor(c.epsilon) ? 1.0 : (c.epsilon - 1.0) / (c.epsilon + 0.5);
            // The dielectric scaling of the term is fcrs; the plain COSMO part screens as a conductor.
            c.fepsi = 1.0;
            // The scale takes the potentials no further than their splines may go themselves.
            double magnitude = 0.0;
            for (i64 p = 0; p < c.npot; ++p)
                magnitude =
                    std::max(magnitude,
                             spline_magnitude(std::span<const double>(c.spotc).subspan(
                                                  std::size_t(5 * c.nspline * p), std::size_t(5 * c.nspline)),
                                              c.nspline));
            number_domain scale = number_domain::finite();
            if (magnitude > 0.0)
                scale.narrowed_to_at_least(-cosmo::sigma_potential_most / magnitude)
                    .at_most(cosmo::sigma_potential_most / magnitude);
            if (next_keyword_line(unit, line) && prefix(line, "polscal") &&
                !read_value(after_eq(line), c.polscal, number_place("$dcosmo_rs", control, line), scale,
                            "polscal"))
                quit("COSMO ERROR while reading polscal");
        }
    }
    const std::string bar = " " + std::string(78, '=');
    say(c, bar);
    say(c, std::string(22, ' ') + "COSMO switched on");
    if (c.use_old_amat) say(c, "     Old A-matrix setup switched on");
    if (c.transfer_oc_qos) say(c, "     Old gradient calculation switched on");
    if (c.freq_dist_step) say(c, "    This is a scf step of a distorted structure (num. freq. calc.)");
    if (c.dcosmo_rs) {
        say(c, "    DCOSMO-RS switched on ");
        out_of(c) << fstr("(a,f14.7)", "    polscal :", c.polscal);
    }
    if (ion.flag)
        out_of(c) << lstr("Ion flag found in cosmo epsilon value, using ")
                  << lstr("   (eps - 1)/(eps + ", ion.x, ")");
    say(c, bar);
}

void print_cosmo_data(i64 natoms, std::span<const std::string> symbols, const cosmo_data& c) {
    auto l2c = [](bool f) { return f ? std::string("true ") : std::string("false"); };
    auto sw = [&](const char* label, bool f, const char* comment) {
        out_of(c) << fstr("(a,a5,a)", label, l2c(f), comment);
    };
    const std::string bar = " " + std::string(78, '=');
    out_of(c) << fstr("(a)", bar) << fstr("(a)", "                                COSMO SETTINGS")
              << fstr("(a)", bar) << fstr("(a,i5)", " number of initializations: ", c.ninit)
              << fstr("(3a)", " basename: ", trimmed(c.basename), " (basis name for some output files)")
              << fstr("(3a)", " cosdat:   ", trimmed(c.cosdat), " (cosmo data  tranfer file)")
              << fstr("(a,i6,a)", " allocate_nps", c.allocate_nps, " (user def. max seg. number)")
              << fstr("(a,f14.7)", " rsolv [A]:", c.rsolv * bohr) << fstr("(a,f14.7)", " routf:    ", c.routf)
              << fstr("(a,f14.7)", " fepsi:    ", c.fepsi) << fstr("(a,f14.7)", " fscreen:  ", c.fscreen)
              << fstr("(a,f14.7)", " refind:   ", c.refind) << fstr("(a,f14.7)", " fn2:      ", c.fn2)
              << fstr("(a,i6)", " nppa:     ", c.nppa) << fstr("(a,i6)", " nspa:     ", c.nspa)
              << fstr("(a,i6)", " nsph:     ", c.nsph) << fstr("(a,e9.2)", " phsran:   ", c.phsran)
              << fstr("(a,e9.2)", " ampran:   ", c.ampran) << fstr("(a,e12.6)", " disex:    ", c.disex);
    if (std::abs(c.fepsi - 1.0) < 1.0e-12) {
        out_of(c) << fstr("(a)", " epsilon: infinity");
    } else {
        out_of(c) << " epsilon: " << cosmo::epsilon.written(c.epsilon) << '\n';
    }
    out_of(c) << fstr("(a)", c.cavity != 0 ? " cavity: closed" : " cavity: open")
              << fstr("(a)", " atom    type    radius [A]  iosdens value");
    if (c.srad_allocated && c.deniso_allocated && i64(c.srad.size()) >= natoms && i64(c.deniso.size()) >= natoms) {
        for (i64 i = 0; i < natoms; ++i)
            out_of(c) << fstr("(i6,4x,a,f14.7,1x,f14.7)", i + 1,
                              pad_to(symbols[std::size_t(i)], 2).substr(0, 2),
                              (c.srad[std::size_t(i)] - c.rsolv) * bohr, c.deniso[std::size_t(i)]);
    } else {
        out_of(c) << fstr("(a)", " srad or deniso array not allocated");
    }
    auto head = [&](const char* t) { out_of(c) << "\n" << t << "\n\n"; };
    head(" ... COSMO flow settings (set by programs or user)");
    sw(" keep_amat       :", c.keep_amat, " (keep A-matrix files)");
    sw(" no_transfer     :", c.no_transfer, " (do not write cosmo data to tranfer file)");
    sw(" transfer_oc_qos :", c.transfer_oc_qos, " (write corr. charges to transfer file)");
    sw(" use_cavity_check:", c.use_cavity_check, " (check for contiguous cavity)");
    sw(" use_contcav     :", c.use_contcav, " (use biggest contiguous cavity only)");
    sw(" frozen_charges  :", c.frozen_charges, " (use frozen screening charges)");
    sw(" point_charges   :", c.point_charges, " (point_charges interact with cosmo)");
    sw(" use_old_amat    :", c.use_old_amat, " (use old amat setup of 5.7)");
    sw(" no_oc           :", c.no_oc, " (skip outlying charge correction & cosmo file)");
    sw(" read_cosmo_data :", c.read_cosmo_data, " (read surface & A-matrices from file)");
    sw(" plaincosmo      :", c.plaincosmo, " (write plain cosmo file)");
    head(" ... DCOSMO-RS settings");
    sw(" dcosmo_rs       :", c.dcosmo_rs, " (DCOSMO-RS switched on)");
    sw(" rs_corr         :", c.rs_corr, " (DCOSMO-RS OC corr. (switched on during calc.))");
    out_of(c) << fstr("(3a)", " solvdat :", trimmed(c.solvdat), " (solvent potential data file)")
              << fstr("(a,f14.7)", " polscal: ", c.polscal)
              << fstr("(a,i3)", " number of potentials: ", c.npot);
    head(" ... Special settings for correlated calc.");
    sw(" cosmo_cphf      :", c.cosmo_cphf, " (applying the COSMO CPHF update)");
    sw(" use_corr_dens   :", c.use_corr_dens, " (calc. new charges and energ. with correl. dens.)");
    sw(" transfer_corr_data:", c.transfer_corr_data, " (overwrite transfer file with data of correl. dens.)");
    out_of(c) << fstr("(a,e9.2,a)", " thrqmax:  ", c.thrqmax, " (conv. crit. max. change of charge) ")
              << fstr("(a,e9.2,a)", " thrqrms:  ", c.thrqrms, " (conv. crit. rms change of charge) ")
              << fstr("(a,e9.2,a)", " thrdene:  ", c.thrdene, " (conv. change of energy) ");
    head(" ... Special settings for numerical frequencies");
    out_of(c) << fstr("(3a)", " fixcosq :", trimmed(c.fixcosq), " (file containing fixes cosmo charges)");
    sw(" write_fix_charge:", c.write_fix_charge, " (write non corrected cosmo data to file)");
    sw(" read_map_frozen :", c.read_map_frozen, " (read & map frozen pot/charges from file)");
    sw(" freq_dist_step  :", c.freq_dist_step, " (special fn2 dependent steps for num. freq.)");
    head(" ... Special settings for isodensity cavity");
    sw(" isodens         :", c.isodens, " (switched on)");
    out_of(c) << fstr("(a,f14.7,a)", " dx:    ", c.dx, " (step size of molec. box of marching tet. algo.)");
    sw(" use_one_dens  :", c.use_one_dens, " (use one dens. for all elements)");
    out_of(c) << fstr("(a,f14.7,a)", " dens_all_val:", c.dens_all_val, " (one dens. for all elements)");
    sw(" dens_oc   :", c.dens_oc, " (use density based outlying charge correction)");
    out_of(c) << fstr("(a,f14.7,a)", " dens_oc_val:", c.dens_oc_val,
                      " (dens. for outlying charge correction)")
              << fstr("(a)", bar);
}

namespace {

// Whether the control file holds a $cosmo group (not only $cosmo_... groups).
bool control_has_cosmo(std::string_view control) {
    // A unit still holding the control file would make the open below fail.
    if (const fio::inquiry q = fio::inquire_file(trimmed(control)); q.opened) {
        i64 u = q.unit;
        file_utils::releaseunit(u);
    }
    unit_guard g(file_utils::open_seq(control, {.form = "formatted", .status = "old", .cont = true}));
    const i64 unit = g.unit;
    if (unit < 0) quit("ERROR in check_cosmo: cannot open control file: \"" + trimmed(control) + "\"");
    // The check reads 80 columns per line; text beyond them is not looked at.
    auto find = [&](i64 mode) {
        std::string line(80, ' ');
        i64 ipos = 0;
        getstr(unit, mode, ipos, line, "$cosmo");
        return ipos >= 0 ? std::optional<std::string>(line) : std::nullopt;
    };
    std::optional<std::string> found = find(1);
    while (found && found->find("$cosmo_") != std::string::npos) found = find(0);
    return found.has_value();
}

} // namespace

void check_cosmo(std::string_view control, const mpiparam& mp) {
    cosmo_on = false;
    if (mp.master) cosmo_on = control_has_cosmo(control);
    // Only the master reads the control file; the other processes learn the answer from it.
    if (mp.parallel && mp.nprocs > 1) {
        smpi::logical8 v = mpi::lof(cosmo_on);
        smpi::smpi_bcast_0d_logical(v, 1, mp);
        cosmo_on = mpi::ltest(v);
    }
}

} // namespace qx::cosmo_module
