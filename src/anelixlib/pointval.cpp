#include "anelixlib/pointval.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <ostream>
#include <sstream>

#include "algebralib/lapack.hpp"
#include "anelixlib/npa.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_files.hpp"
#include "anelixlib/pointval_numbers.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "anelixlib/population.hpp"
#include "anelixlib/xc_potential.hpp"
#include "lmolib/lmo_files.hpp"
#include "lmolib/localize.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/control_file.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/virtualcontrol.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// The progress switch $qvrnx, as the keyword table reads it: the group line alone or with "on" switches it
// on, "off" leaves it off.
bool progress_switch(std::string_view control) {
    vcontrol kw;
    virtualcontrol::init_vcontrol(kw);
    rdvcontrol(kw, control);
    return kw.qvrnx.value;
}

// Formatted fields without the record end.
template <class... T> std::string field(std::string_view format, const T&... v) {
    std::string s = fstr(format, v...);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Writes text as the file name through a scratch name, so a failure leaves the old file and no partial
// one behind.
void write_whole_file(const std::string& name, const std::string& text) {
    replace_file_or_stop(name, text, "pointval");
}

// gnuplot settings for contour plots of a plane.
void write_gnuset() {
    write_whole_file("gnuset",
                     "set contour\nset nosurface\nset nolabel\nset view 0,0,1\nset data style lines\n"
                     "set cntrparam levels 28\nset cntrparam levels discrete "
                     "-3.16E4,-1E4,-3.16E3,-1E3,-3.16E2,-1E2,-3.16E1,-1E1,"
                     "-3.16,-1,-3.16E-1,-1E-1,-3.16E-2,-1E-2,-3.16E-3,-1E-3,"
                     "1E-3,3.16E-3,1E-2,3.16E-2,1E-1,3.16E-1,1,"
                     "3.16,1E1,3.16E1,1E2,3.16E2,1E3,3.16E3,1E4,3.16E4\n"
                     "print \"\"\nprint \"PLOT OF file.vec WITH DEFAULT SETTINGS:\"\n"
                     "print \"    splot 'file.vec' \"\nprint \"\"\n"
                     "print \"CONTOUR LINES AT NON-DEFAULT VALUES: \"\n"
                     "print \"    set cntrparam levels discrete <val>,<val>,...\"\nprint \"    replot\"\n");
}

bool has(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

// The index list after keyword key (its trailing blank starts the text), up to the next lower-case
// letter, read into a mask of n entries. Where an empty selection only drops its plot (empty_drops), a
// list that names nothing gives an empty mask after the list reader's own message.
std::vector<i64> read_index_list(const std::string& line, const char* key, i64 n, bool empty_drops = false) {
    const std::size_t at = line.find(key) + std::char_traits<char>::length(key) - 1;
    std::size_t end = at;
    while (end < line.size() && line[end] < 'a')
        ++end;
    std::string text = line.substr(at, end - at);
    std::vector<i64> mask(std::size_t(std::max<i64>(n, 0)), 0);
    i64 status = 0;
    double factor = 0;
    const i64 len = i64(text.size());
    const std::string given = text;
    rdlist(text, len, 0, status, factor, 1, n, mask);
    if (status < 0 && empty_drops && given.find_first_of("0123456789-(") == std::string::npos) {
        std::fill(mask.begin(), mask.end(), 0);
        return mask;
    }
    if (status < 0) {
        // the first index outside 1..n, as the list reader saw it (an index or the end of a range)
        for (std::size_t i = 0; i < given.size();) {
            if (given[i] < '0' || given[i] > '9') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < given.size() && given[j] >= '0' && given[j] <= '9')
                ++j;
            const std::string digits = given.substr(i, j - i);
            i64 index = 0;
            if (digits.size() > 18 || !read_count_in(digits, index, number_domain::integer(), "orbital", "") ||
                index < 1 || index > n) {
                std::string word(key);
                std::erase(word, ' ');
                quit("$pointval: orbital " + digits + " after \"" + word + "\" lies outside the range 1 to " +
                     std::to_string(n));
            }
            i = j;
        }
        quit(std::string("$pointval: cannot read the orbital list after \"") + key + "\"");
    }
    return mask;
}

struct quantity_info {
    int slot;
    const char* keyword;
    const char* label; // 28 characters
    char letter;       // replaces the "d" of td/sd in the file name
    const char* name;  // title of the plot
    int components;
};
constexpr quantity_info quantities[] = {
    {1, "dens", "density                     ", 'd', "density", 1},
    {2, "1st", "1st derivative of density   ", '1', "gradient of density", 3},
    {3, "2nd", "2nd derivative of density   ", '2', "2nd derivative of density", 6},
    {4, "laplac", "laplacian of density        ", 'l', "laplacian of density", 1},
    {5, "tau", "kinetic energy density      ", 't', "kinetic energy density", 1},
    {6, "elf", "elec. localization function ", 'e', "electron localiz. fct.", 1},
    {11, "pot", "electrostatic potential     ", 'p', "electrostatic potential", 1},
    {12, "fld ", "electric field              ", 'f', "electrostatic field", 3},
    {13, "fldgrd", "gradient of electric field  ", 'g', "electrostatic fld. grd.", 6},
    {14, "dmshift", "diamagnetic shielding       ", 's', "diamagetic shielding", 6},
    {15, "xc", "XC potential                ", 'x', "xc-potential", 2},
};

// The format word: reports it, or falls back and says so; another word stays as it is, unannounced (its
// files are written as text, point by point, without an extension).
std::string check_format(std::string word, const pointval_request& r, std::ostream& out) {
    const auto say = [&](const std::string& t) { out << "     " << t << "\n"; };
    if (word == "plt")
        say("output format: .plt (input for gOpenMol and Qvrnix)");
    else if (word == "plx")
        say("output format: .plx (plv like input with higher precision)");
    else if (word == "plv") {
        say("output format: .plv (input for Qvrnix)");
        if (r.grid.kind == 1) say("  NOTE: scalar properties will be written as .plt files !");
    } else if (word == "pvx") {
        say("output format: .pvx (plt like binary)");
        if (r.grid.kind == 1) say("  NOTE: scalar properties will be written as .plx files !");
    } else if (word == "map")
        say("output format: .map (e.g. for gOpenMol after trafo)");
    else if (word == "xyz" || word == "dtx")
        say("output format: x, y, z, f(x,y,z)");
    else if (word == "vec") {
        if (r.grid.kind == 3) say("output format: v1,v2,v3,f(v1,v2,v3)");
        if (r.grid.kind == 2) {
            say("output format: v1,v2,f(v1,v2)");
            say(" Reasonable settings for gnuplot contour plots are in file 'gnuset'.");
            say(" Call gnuplot and use it by typing: 'load \"gnuset\"'");
            say(" ... and then follow further instructions ...");
            write_gnuset();
        }
        if (r.grid.kind == 1) say("output format: v1,f(v1)");
    } else if (word == "txt") {
        const int vec = r.flags[2] + r.flags[12];
        const int all = std::accumulate(r.flags.begin(), r.flags.end(), 0);
        if (vec == 0 || vec != all) {
            say(" .txt is for vector quantities only");
            say(" changing to .xyz");
            word = "xyz";
        } else {
            say("output format: .txt (input for gOpenMol, vector file)");
            say("!note: currently coordinates are in Angstroem for this format!");
        }
    } else if (word == "cub")
        say("output format: .cub (cube format)");
    return word;
}

} // namespace

std::vector<i64> selection_by_number(const std::vector<double>& energies,
                                     const std::vector<i64>& mask_by_rank) {
    const std::size_t n = energies.size();
    const std::vector<i64> number = exchange_order(energies);
    std::vector<i64> by_number(n, 0);
    for (std::size_t r = 0; r < n && r < mask_by_rank.size(); ++r)
        by_number[std::size_t(number[r])] = mask_by_rank[r];
    return by_number;
}

namespace {

// The file that holds data group key (following "file=" references from the control file); empty when
// there is none (the reader reports that itself).
std::string file_of_group(const std::string& control, const std::string& key) {
    i64 unit = file_utils::getunit(control);
    std::string found(80, ' ');
    i64 ifile = 0, iback = 0;
    namfil(unit, control, found, key, i64(key.size()), "file", 4, 1, ifile, 1, iback);
    file_utils::releaseunit(unit);
    if (iback != 0) return "";
    return std::string(trim_right(found));
}

// The orbital lists of the group line as the plots read them, each over the orbitals it counts (the MOs,
// LMOs, NTOs and CSOs of all spin sets, the NAOs and natural orbitals of the basis): the check before any
// result is written and the request read after the SCF refuse the same index.
void read_orbital_lists(const std::string& line, const calculation& c, pointval_request& r) {
    const i64 nspin = c.occ.uhf ? 2 : 1, nmo = c.nsao_total, nbf = c.nbf();
    if (has(line, " mo ")) r.mo_mask = read_index_list(line, " mo ", nspin * nmo);
    if (has(line, "nao ")) r.nao_mask = read_index_list(line, "nao ", nbf);
    if (has(line, "lmo ")) r.lmo_mask = read_index_list(line, "lmo ", nspin * nmo, true);
    if (has(line, "nmo ")) {
        r.natural_orbital_file = file_of_group(c.control, "$natural orbitals ");
        if (!r.natural_orbital_file.empty()) r.nmo_mask = read_index_list(line, "nmo ", nbf);
    }
    if (has(line, "nto ")) r.nto_mask = read_index_list(line, "nto ", nspin * nmo, true);
    if (has(line, "cso ")) r.cso_mask = read_index_list(line, "cso ", nspin * nmo);
}

} // namespace

namespace {

// The numbers of the group line, each read where the request takes it and by the check before the
// analyses run alike.
void read_minco(const std::string& line, pointval_request& r, const std::string& where) {
    if (auto m = line.find("minco "); m != std::string::npos)
        read_pointval_values<double, 1>(line.substr(m + 6), {&r.minco}, {{{"minco"}}}, "minco", where);
}
void read_scale(const std::string& line, pointval_request& r, const std::string& where) {
    if (auto s = line.find("scale"); s != std::string::npos)
        read_pointval_values<double, 1>(line.substr(s + 5), {&r.scale}, {{{"scale"}}}, "scale", where);
}
// The text of "integrate" up to the next keyword (two lower-case letters in a row), and how many numbers
// it holds (words that begin with a sign, a point, a slash or a digit).
std::string integrate_text(const std::string& line, int& count) {
    const std::size_t start = line.find("integrate ") + 9;
    std::size_t end = start;
    while (end + 1 < line.size() && !(line[end] >= 'a' && line[end + 1] >= 'a'))
        ++end;
    if (end + 1 >= line.size()) end = line.size();
    const std::string text = line.substr(start, end - start);
    count = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i - 1] == ' ' && text[i] >= '-' && text[i] <= '9') ++count;
    return text;
}
void read_sphere(const std::string& text, pointval_request& r, const std::string& where) {
    read_pointval_values<double, 5>(text, {&r.centre[0], &r.centre[1], &r.centre[2], &r.radius, &r.threshold},
                                    {{{"centre x"}, {"centre y"}, {"centre z"}, {"radius", number_domain::positive()},
                                      {"threshold", number_domain::non_negative()}}},
                                    "integrate", where);
}
// The format word as the group line gives it, before its check.
std::string format_word(const std::string& line, int kind) {
    std::string word = kind == 3 ? "plt" : kind == 0 ? "xyz" : "vec";
    if (auto f = line.find("fmt="); f != std::string::npos) {
        std::size_t b = f + 4;
        while (b < line.size() && line[b] == ' ')
            ++b;
        word = line.substr(b, 3);
    }
    return word;
}
// The binary plots of 4-byte items hold each point count in one such item.
void check_point_counts(const plot_grid& g, const std::string& format, const std::string& where) {
    if (format == "plt" || format == "plv")
        for (std::size_t k = 0; k < 3; ++k)
            checked_count(g.n[k], "", number_domain::count(1).at_most(2147483647),
                          "points along direction " + std::to_string(k + 1), where);
}

// The group line of $pointval (80 columns) and its place in lines; false without one.
bool pointval_line(const std::vector<std::string>& lines, std::string& line, std::size_t& at) {
    const auto starts = [](const std::string& l, std::string_view w) {
        return (l + std::string(w.size(), ' ')).compare(0, w.size(), w) == 0;
    };
    const auto group = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return starts(l, "$pointval "); });
    if (group == lines.end()) return false;
    at = std::size_t(group - lines.begin());
    line = lines[at];
    line.resize(80, ' '); // text beyond column 80 is not part of the group line
    return true;
}

} // namespace

void check_pointval_numbers(const calculation& c) {
    const auto lines = analysis_control_lines(c.control);
    std::string line;
    std::size_t at = 0;
    if (!pointval_line(lines, line, at)) return; // the request itself says what is missing
    const std::string where = number_place("$pointval", c.control, line);
    pointval_request r;
    read_orbital_lists(line, c, r);
    if (has(line, " mo ")) read_minco(line, r, where);
    std::ostringstream quiet;
    std::size_t next = at + 1;
    const plot_grid g = read_plot_grid(
        line,
        [&](std::string& l) {
            if (next >= lines.size()) return false;
            l = lines[next++];
            return true;
        },
        c.mol, quiet, c.control);
    // the sphere counts where the density is plotted; whether it is can be told here only when no other
    // quantity is asked for or "dens" asks for it
    bool others = false;
    for (const auto& q : quantities)
        others = others || (q.slot > 1 && has(line, q.keyword));
    for (const char* k : {" mo ", "nao ", "lmo ", "nmo ", "nto"})
        others = others || has(line, k);
    if (g.kind == 3 && (!others || has(line, "dens")) && !has(line, "averagez ") && has(line, "integrate ")) {
        int count = 0;
        const std::string text = integrate_text(line, count);
        if (count == 5) read_sphere(text, r, where);
    }
    read_scale(line, r, where);
    check_point_counts(g, format_word(line, g.kind), where);
    // the natural atomic orbitals are made over the minimal basis $nbonmb gives
    if (has(line, "nao ")) read_nbonmb(c.control);
}

pointval_request read_pointval_request(const calculation& c, std::ostream& out) {
    pointval_request r;
    const i64 nspin = c.occ.uhf ? 2 : 1;
    std::vector<double> energies = c.alpha.energy;
    if (c.occ.uhf) energies.insert(energies.end(), c.beta.energy.begin(), c.beta.energy.end());
    const auto lines = analysis_control_lines(c.control);
    const auto starts = [](const std::string& l, std::string_view w) {
        return (l + std::string(w.size(), ' ')).compare(0, w.size(), w) == 0;
    };
    if (std::none_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return starts(l, "$pointval"); }))
        return r;
    // the group line proper carries a blank after the name; a file with only longer names ends before it
    const auto group = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return starts(l, "$pointval "); });
    if (group == lines.end()) quit("end of file reading " + c.control + ": no $pointval line");
    const std::size_t at = std::size_t(group - lines.begin());
    std::string line = lines[at];
    line.resize(80, ' '); // text beyond column 80 is not part of the group line
    const std::string where = number_place("$pointval", c.control, line);
    r.flags[1] = 1;
    read_orbital_lists(line, c, r);

    out << "\n\n " << std::string(78, '=') << "\n"
        << std::string(22, ' ') << "CALCULATION OF QUANTITIES ON GRID\n " << std::string(78, '=') << "\n\n\n";

    if (has(line, " mo ")) {
        r.mo_mask = selection_by_number(energies, r.mo_mask);
        r.mo_count = std::count(r.mo_mask.begin(), r.mo_mask.end(), 1);
        r.flags[21] = 1;
        r.minco = 2.0;
        r.amp_flag = 0;
        read_minco(line, r, where);
        if (has(line, "amp ")) r.amp_flag = 1;
    }
    if (has(line, "nao ")) {
        r.flags[21] = 0; // a plot of natural atomic orbitals replaces one of MOs
        r.flags[22] = 1;
    }
    if (has(line, "lmo ")) {
        r.flags[23] = 1;
        r.lmo_count = std::count(r.lmo_mask.begin(), r.lmo_mask.end(), 1);
    }
    if (has(line, "nmo ")) {
        if (r.natural_orbital_file.empty()) out << lstr("no natural orbitals found");
        else r.flags[24] = 1;
    }
    if (has(line, "nto")) {
        if (r.flags[23] == 1) {
            out << "     Calculation of LMOs on a grid can not be\n"
                << "     combined with simultaneous calculation of NTOs\n"
                << "     on a grid... disabling LMO calculation!\n";
            r.flags[23] = 0;
        }
        const char* groups[2][2] = {{"ntos_occ", "ntos_vir"}, {"", ""}};
        const char* groups2[2][2] = {{"ntos_occ_alpha", "ntos_vir_alpha"},
                                     {"ntos_occ_beta", "ntos_vir_beta"}};
        for (i64 s = 0; s < nspin; ++s)
            for (int f = 0; f < 2; ++f) {
                const std::string g = nspin == 1 ? groups[0][f] : groups2[s][f];
                const std::string file = file_of_group(c.control, "$" + g + " ");
                r.nto_files[std::size_t(s)][std::size_t(f)] = file;
                out << "     " << (f == 0 ? "File for hole NTOs:     " : "File for particle NTOs: ") << '"'
                    << file << "\"\n\n";
            }
        r.nto_count = std::count(r.nto_mask.begin(), r.nto_mask.end(), 1);
        if (r.nto_count == 0) {
            out << " natural transition orbitals: not found\n";
            r.flags[25] = 0;
        } else {
            r.flags[25] = 1;
        }
    }
    if (has(line, "iao ")) out << lstr("IAOs not yet available here...");
    if (has(line, "iho ")) out << lstr("IHOs not yet available here...");
    if (has(line, "cso ")) r.flags[28] = 1;
    for (const auto& q : quantities)
        if (q.slot > 1 && has(line, q.keyword)) r.flags[std::size_t(q.slot)] = 1;
    int others = 0;
    for (int k : {2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25})
        others += r.flags[std::size_t(k)];
    if (others != 0) {
        r.flags[1] = 0;
        r.electronic_only = has(line, "eonly");
    }
    if (has(line, "dens")) r.flags[1] = 1;

    std::size_t next = at + 1;
    r.grid = read_plot_grid(
        line,
        [&](std::string& l) {
            if (next >= lines.size()) return false;
            l = lines[next++];
            return true;
        },
        c.mol, out, c.control);

    if (r.grid.kind == 3 && r.flags[1] == 1) {
        if (has(line, "averagez ")) {
            r.integration = -2;
        } else if (has(line, "integrate ")) {
            out << "\n";
            r.integration = 1;
            int count = 0;
            const std::string text = integrate_text(line, count);
            if (count == 5) {
                read_sphere(text, r, where);
                out << lstr("Integration of density is done ", "in sphere with:");
                out << fstr("(' center at: ',3F15.7)", r.centre[0], r.centre[1], r.centre[2]);
                out << fstr("(' radius:    ',F15.7)", r.radius);
                out << fstr("(' values are omitted if',' |value|',' is smaller than: ',ES15.7)", r.threshold);
            } else {
                out << lstr("Integration of density is done ", "over whole box.");
            }
            out << "\n";
        }
    }

    r.format = check_format(format_word(line, r.grid.kind), r, out);
    out << "\n\n";
    read_scale(line, r, where);
    check_point_counts(r.grid, r.format, where);

    out << lstr("quantities to be calculated are ");
    for (const auto& q : quantities)
        if (r.flags[std::size_t(q.slot)] == 1)
            out << " " << q.label << "file: .." << q.letter << "." << r.format << "\n";
    if (r.flags[21] == 1) out << fstr("(' amplitudes of ',I4,' MOs')", r.mo_count);
    if (r.flags[22] == 1) out << " amplitudes of  natural atomic orbitals\n";
    if (r.flags[23] == 1) {
        if (r.lmo_count != 0) {
            out << fstr("(' amplitudes of ',I4,' localised MOs')", r.lmo_count);
        } else {
            out << " localized MOs: not found\n";
            r.flags[23] = 0;
        }
    }
    if (r.flags[24] == 1) out << " amplitudes of  natural orbitals\n";
    if (r.flags[25] == 1)
        out << fstr("(' amplitudes of ',I4,' natural transition orbital pairs')", r.nto_count);
    out << "\n";
    // a cube file runs along the grid's directions in the order 3, 2, 1 (its writer takes care of that);
    // the grid is shown in that order, with the x and z parts of the origin, start, step and of the first
    // and third vector exchanged
    plot_grid shown = r.grid;
    if (r.format == "cub") {
        std::swap(shown.n[0], shown.n[2]);
        for (auto* v : {&shown.origin, &shown.start, &shown.step})
            std::swap((*v)[0], (*v)[2]);
        std::swap(shown.vectors[0], shown.vectors[2]);
        std::swap(shown.vectors[6], shown.vectors[8]);
    }
    show_plot_grid(shown, out);
    // Values kept in memory serve a caller that hands over an array for them; a request from the control
    // file has none, so it stops, after the checks of what the in-memory evaluation could not do at all.
    if (r.format == "mem") {
        const bool evaluated =
            std::any_of(r.flags.begin() + 1, r.flags.begin() + 7, [](int f) { return f == 1; }) ||
            std::any_of(r.flags.begin() + 11, r.flags.begin() + 16, [](int f) { return f == 1; });
        if (evaluated) {
            if (r.flags[3] == 1) quit("'mem' not supported for hessian.");
            if (r.flags[15] == 1) quit("'mem' not supported for xcpot.");
            if (std::accumulate(r.flags.begin(), r.flags.end(), 0) > 1)
                quit("'mem' not supported with multiple properties");
        }
        quit("$pointval: values kept in memory (fmt=mem) cannot be requested in the control file");
    }
    return r;
}

void write_coord_xyz(const structure& mol, const std::string& name) {
    std::string text = field("(I4)", mol.natoms) + "\n\n";
    for (i64 a = 1; a <= mol.natoms; ++a) {
        std::string sym = mol.symbol[std::size_t(a - 1)].substr(0, 2);
        sym.resize(2, ' ');
        sym[0] = char(std::toupper(static_cast<unsigned char>(sym[0])));
        text += fstr("(A2,3F13.7)", sym, mol.x(1, a) * bohr_in_angstrom, mol.x(2, a) * bohr_in_angstrom,
                     mol.x(3, a) * bohr_in_angstrom);
    }
    write_whole_file(name, text);
}

namespace {

// The points of line (k2, k3) of the grid, or the whole point list.
std::vector<double> line_points(const plot_grid& g, i64 k2, i64 k3) {
    if (g.kind == 0) return g.points;
    std::vector<double> p(std::size_t(3 * g.n[0]));
    for (i64 k = 0; k < g.n[0]; ++k) {
        const auto r = g.position(k, k2, k3);
        std::copy(r.begin(), r.end(), p.begin() + 3 * k);
    }
    return p;
}

// The extension of orbital plot names: blanks for a format that writes no file.
std::string orbital_extension(const std::string& format) {
    std::string ext = plot_extension(format);
    if (!ext.empty() && ext[0] == '-') ext = "    ";
    return ext;
}

std::string without_trailing_blanks(const std::string& s) {
    return std::string(trim_right(s));
}

// A file name in the table column of width w: the names are held blank-padded to 80 characters, so the
// column shows them from its left edge.
std::string file_column(const std::string& file, std::size_t w) {
    return pad_to(file, 80).substr(0, w);
}

// An orbital index in the narrowest field that holds it (up to four digits).
std::string orbital_number(i64 k, const char* too_many) {
    if (k > 9999) quit(too_many);
    return std::to_string(k);
}

// The label of an MO plot (12 characters) made into its file name: "_" before a spin letter, and no
// blanks among the first 16 characters.
std::string label_file_name(const std::string& label, const std::string& ext) {
    std::string file = label + ext;
    if (file[11] != ' ') file[10] = '_';
    std::string squeezed;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (!(i < 16 && file[i] == ' ')) squeezed += file[i];
    return without_trailing_blanks(squeezed);
}

// Canonical MOs by the request's mask over orbital numbers (spin 1, then spin 2), each partner of a
// degenerate irrep one plot.
std::vector<orbital_plot> select_mos(const calculation& c, const pointval_request& r, std::ostream& out) {
    std::vector<orbital_plot> plots;
    const i64 nspin = c.occ.uhf ? 2 : 1, nmo = c.nsao_total, ncart = c.ncart();
    const std::string ext = orbital_extension(r.format);
    const bool files = ext != "    ";
    out << lstr("amplitudes on grid will be calculated for")
        << (files ? "  MO   col spin   energy/a.u   output file\n" : "  MO   col spin   energy/a.u   \n");
    for (i64 s = 0; s < nspin; ++s) {
        const mo_set& mo = s == 0 ? c.alpha : c.beta;
        const auto coef = orbitals_in_ao(c, mo, true);
        i64 col = 0, slot = 0;
        for (std::size_t ir = 0; ir < c.nsao.size(); ++ir) {
            const i64 n = c.nsao[ir], deg = c.group.irdim[ir];
            for (i64 k = 0; k < n; ++k) {
                if (r.mo_mask[std::size_t(s * nmo + slot + k)] == 0) continue;
                for (i64 p = 0; p < deg; ++p) {
                    std::string label = field("(I4)", k + 1) + c.irreps[ir].substr(0, 4);
                    label.resize(8, ' ');
                    label += deg > 1 ? std::to_string(p + 1) + " " : "  ";
                    label += nspin == 2 ? (s == 0 ? " a" : " b") : "  ";
                    const std::string file = label_file_name(label, ext);
                    const double e = mo.energy[std::size_t(slot + k)];
                    const std::string title =
                        "amplitude of MO " + label + "  " + field("(F12.5)", e) + "a.u.";
                    out << label << "  " << field("(F12.5)", e);
                    if (files) out << "     " << file_column(file, 40);
                    out << "\n";
                    const i64 column = col + p * n + k;
                    plots.push_back({std::vector<double>(coef.begin() + column * ncart,
                                                         coef.begin() + (column + 1) * ncart),
                                     file, title, s});
                }
            }
            col += n * deg;
            slot += n;
        }
    }
    return plots;
}

// Natural atomic orbitals of the total density, the same selection for each spin.
std::vector<orbital_plot> select_naos(const calculation& c, const density_sets& d, const pointval_request& r,
                                      std::ostream& out) {
    const pop_layout lay = make_pop_layout(c, true);
    npa_settings settings;
    settings.label = "total";
    settings.nbonmb = read_nbonmb(c.control);
    const npa_result npa =
        natural_population_analysis(c, pop_density(c, lay, d, 1), pop_overlap(c, lay), settings);
    const i64 nbf = c.nbf(), ncart = c.ncart(), nspin = c.occ.uhf ? 2 : 1;
    const auto t = cartesian_to_ao(c);
    std::vector<double> cart(std::size_t(ncart * nbf), 0.0);
    for (i64 k = 0; k < nbf; ++k)
        for (i64 j = 0; j < nbf; ++j) {
            const double x = npa.coef[std::size_t(k * nbf + j)];
            if (x == 0.0) continue;
            for (i64 m = 0; m < ncart; ++m)
                cart[std::size_t(k * ncart + m)] += t[std::size_t(j * ncart + m)] * x;
        }
    const std::string ext = plot_extension(r.format);
    out << lstr("amplitudes on grid will be calculated for")
        << "  NAO             energy/a.u   output file\n";
    std::vector<orbital_plot> plots;
    for (i64 s = 0; s < nspin; ++s)
        for (i64 j = 1; j <= nbf; ++j) {
            if (r.nao_mask[std::size_t(j - 1)] == 0) continue;
            std::string label = field("(I4)", j) + "_nao  ";
            label += nspin == 2 ? (s == 0 ? " a" : " b") : "  ";
            const std::string file = label_file_name(label, ext);
            const std::string energy = field("(F12.5)", 0.0);
            out << label << "  " << energy << "     " << file_column(file, 40) << "\n";
            plots.push_back({std::vector<double>(cart.begin() + (j - 1) * ncart, cart.begin() + j * ncart),
                             file, "amplitude of MO " + label + "  " + energy + "a.u.", s});
        }
    return plots;
}

// Orbitals from the files of the LMO layout. For each spin s the orbitals of files[s][f], f = 0 .. F - 1,
// read from keys[s][f] (blank: from the first line); the mask entry of orbital j selects orbital j of every
// spin and file. kind: "LMO" (lmos, lalp, lbet), "NMO" ($natural orbitals) or "NTO" (hole and particle
// files).
struct orbital_files {
    std::string kind;
    std::vector<std::vector<std::string>> files, keys, stems;
    std::vector<std::string> descriptions; // per file of a spin ("hole ntos", ...); empty for one file
};

std::vector<orbital_plot> select_from_files(const calculation& c, const orbital_files& o,
                                            const std::vector<i64>& mask, const std::string& format,
                                            std::ostream& out) {
    const i64 nspin = i64(o.files.size()), ncart = c.ncart(), nbf = c.nbf();
    const i64 columns = o.kind == "NMO" ? nbf : c.nsao_total;
    const std::string ext = orbital_extension(format);
    const bool blank_ext = ext == "    ";
    const char* too_many = o.kind == "NMO" ? "too many nmos" : "too many lmos";
    const bool lmo_like = o.kind == "LMO" || o.kind == "CSO"; // orbital files of the localisation layout
    const auto t = cartesian_to_ao(c);
    std::vector<orbital_plot> plots;
    for (i64 s = 0; s < nspin; ++s) {
        const auto& files = o.files[std::size_t(s)];
        const std::size_t nf = files.size();
        i64 n = columns;
        if (o.kind != "NMO") {
            const auto counts = gnlmos(files);
            n = *std::min_element(counts.count.begin(), counts.count.end());
            if (n > columns)
                quit(lmo_like ? "nmolcs out of range in lmosel" : "nmolcs out of range in ntosel");
        }
        std::vector<lmo_read_result> read(nf);
        for (std::size_t f = 0; f < nf; ++f) {
            // the protocol names a file of the calculation's directory as the control file does
            std::string shown = files[f];
            const std::string here = c.directory + "/";
            if (!c.directory.empty() && shown.starts_with(here)) shown.erase(0, here.size());
            if (o.kind == "NTO")
                out << "  reading " << o.descriptions[f] << " from file " << std::setw(80) << std::left
                    << shown << std::right << "\n";
            else
                out << " reading " << o.kind << "s from " << std::setw(80) << std::left << shown << std::right
                    << "\n";
            // a missing or empty file holds no orbitals: nothing of this spin is plotted
            if (n > 0)
                read[f] =
                    rlmo(files[f], std::max<i64>(columns, 1), nbf, ncart, 1, o.keys[std::size_t(s)][f], t);
        }
        // the selection, hole orbitals before particle orbitals
        std::vector<std::pair<std::size_t, i64>> chosen;
        for (std::size_t f = 0; f < nf; ++f)
            for (i64 j = 1; j <= std::min(n, read[f].norb); ++j)
                if (j <= i64(mask.size()) && mask[std::size_t(j - 1)] == 1) chosen.emplace_back(f, j);
        if (chosen.empty()) continue;
        out << lstr("amplitudes on grid will be calculated for");
        if (lmo_like)
            out << "  " << o.kind << (blank_ext ? "    spin   \n" : "    spin   output file\n");
        else if (o.kind == "NMO")
            out << "  NMO           output file\n";
        else
            out << "  NTO    spin   output file\n";
        const std::string mark = nspin == 2 ? (s == 0 ? "a" : "b") : " ";
        for (const auto& [f, j] : chosen) {
            const std::string file =
                without_trailing_blanks(o.stems[std::size_t(s)][f] + orbital_number(j, too_many) + ext);
            const double value = read[f].values[std::size_t(j - 1)];
            std::string title;
            if (o.kind == "NMO")
                title = "  amplitude of NMO   " + field("(I4)", j) +
                        "  natural occupation=" + field("(F15.9)", value);
            else
                title = "  amplitude of " + o.kind + "   " + field("(I4)", j) +
                        (o.kind == "CSO" ? "  overlap of alpha and beta CSO  ="
                                         : "  diagonal element of fock matrix=") +
                        field("(F15.9)", value);
            out << " " << field("(I4)", j) << "     " << (o.kind == "NMO" ? std::string(" ") : mark);
            if (!(lmo_like && blank_ext)) out << "      " << file_column(file, 30);
            out << "\n";
            const auto& cf = read[f].coef;
            plots.push_back(
                {std::vector<double>(cf.begin() + (j - 1) * ncart, cf.begin() + j * ncart), file, title, s});
        }
    }
    return plots;
}

} // namespace

std::vector<orbital_plot> iaosel(const iao_data& d, const std::vector<double>& sao_map, i64 rows,
                                 const std::vector<std::string>& atom_labels, std::vector<i64>& flags,
                                 const std::string& format, bool print, i64 max_plots, std::ostream& out) {
    if (i64(flags.size()) != d.nsbf) quit("iaosel: one selection flag per IAO expected");
    i64 nsao = 0;
    for (i64 g = 0; g < d.nirrep; ++g)
        nsao += d.deg[std::size_t(g)] * d.nsao_orb[std::size_t(g)];
    if (i64(sao_map.size()) != rows * nsao) quit("iaosel: the SAO map does not fit the IAOs' orbital basis");
    const std::string ext = orbital_extension(format);
    const bool files = ext != "    ";
    if (print)
        out << lstr("amplitudes on grid will be calculated for")
            << (files ? "  Idx     Atom    Function   output file\n" : "  Idx     Atom    Function\n");
    std::vector<orbital_plot> plots;
    for (i64 s = 0; s < d.nsets; ++s) {
        // names and plot numbers, shell by shell of the minimal basis; shells count per atom and l
        std::map<std::pair<i64, i64>, i64> shells_seen;
        constexpr std::size_t none = std::size_t(-1);
        std::vector<std::size_t> plot_of(std::size_t(d.nsbf), none); // per minimal AO: its plot, if any
        i64 j = 0, count = 0;
        for (std::size_t k = 0; k < d.shell_size.size(); ++k) {
            const i64 atom = d.shell_atom[k], l = d.shell_type[k] - 1;
            const i64 shell = ++shells_seen[{atom, l}];
            const std::string atom_label = pad_to(atom_labels[std::size_t(atom - 1)], 8);
            for (i64 m = 1; m <= d.shell_size[k]; ++m, ++j) {
                if (flags[std::size_t(j)] <= 0) continue;
                if (++count > max_plots) quit("To many IAOs selected!");
                flags[std::size_t(j)] = count;
                const std::string name = pad_to(iao_component_label(l, m), 6);
                std::string label = field("(I4,A2,I2,A6)", atom, atom_label, shell, name);
                adjust_left(label);
                label = without_trailing_blanks(label);
                if (d.nsets == 2) label += s == 0 ? "a" : "b";
                std::string file = without_trailing_blanks(label + ext);
                std::string title = "amplitude of IAO " + file;
                std::erase(file, ' ');
                if (print) {
                    out << "  " << field("(2I6,1X,A4,I3,1X,A6)", j + 1, atom, atom_label, shell, name);
                    if (files) out << file_column(file, 80);
                    out << "\n";
                }
                plot_of[std::size_t(j)] = plots.size();
                plots.push_back({std::vector<double>(std::size_t(rows), 0.0), file, std::move(title), s});
            }
        }
        // The IAOs are held over the orbital basis's SAOs, one per SAO of the minimal basis, so the columns
        // are formed, not copied: each minimal SAO's IAO over the plot functions, then its share in every
        // minimal AO it combines. The minimal SAO map is orthogonal, so an AO's IAO takes the same
        // coefficients from its SAOs as the AO gives them.
        const double* iao = d.iao.data() + s * d.nmat;
        i64 col = 0, block = 0, sao = 0, entry = 0;
        std::vector<double> y;
        for (i64 g = 0; g < d.nirrep; ++g) {
            const i64 n = d.nsao_orb[std::size_t(g)], m = d.nsao_min[std::size_t(g)];
            for (i64 p = 0; p < d.deg[std::size_t(g)]; ++p) {
                y.assign(std::size_t(rows * m), 0.0);
                if (rows > 0 && n > 0 && m > 0)
                    dgemm('N', 'N', rows, m, n, 1.0, sao_map.data() + (col + p * n) * rows, rows, iao + block,
                          n, 0.0, y.data(), rows);
                for (i64 t = 0; t < m; ++t, ++sao) {
                    const i64 ncomp = d.aocomp[std::size_t(sao)];
                    for (i64 e = entry; e < entry + ncomp; ++e) {
                        const i64 a = d.aoindex[std::size_t(e)];
                        if (a < 1 || a > d.nsbf)
                            quit("iaosel: a minimal SAO component lies outside the minimal basis");
                        const std::size_t q = plot_of[std::size_t(a - 1)];
                        if (q != none)
                            daxpy(rows, d.aocoeff[std::size_t(e)], y.data() + t * rows, 1,
                                  plots[q].coef.data(), 1);
                    }
                    entry += ncomp;
                }
            }
            col += d.deg[std::size_t(g)] * n;
            block += n * m;
        }
    }
    return plots;
}

namespace {

// One grid line of the density-type walk: its points, the densities and potentials of every set and the
// finished text of its cube and map lines, per set and file (empty: none).
struct plane_line {
    std::vector<double> pts;
    std::vector<density_on_points> d;
    std::vector<potential_on_points> pot;
    std::vector<std::vector<std::string>> text;
};

// One grid line of an orbital walk: its points, the amplitudes of every orbital and their cube or map text.
struct orbital_line {
    std::vector<double> pts;
    std::vector<std::vector<double>> orb;
    std::vector<std::string> text;
};

// The quantity values of slot q of one line.
std::vector<double> line_values(int q, const density_on_points& d, const potential_on_points& pot) {
    switch (q) {
    case 1:
        return d.rho;
    case 2:
        return d.grad;
    case 3:
        return d.second;
    case 4:
        return d.laplacian;
    case 5:
        return d.tau;
    case 6:
        return localization_function(d);
    case 11:
        return pot.potential;
    case 12:
        return pot.field;
    case 13:
        return pot.gradient;
    case 14:
        return pot.shielding;
    default:
        return {};
    }
}

// Trapezoidal rule over values with the given step.
double trapezoid(const std::vector<double>& v, double h) {
    if (v.empty()) return 0.0;
    double s = 0.5 * (v.front() + v.back());
    for (std::size_t i = 1; i + 1 < v.size(); ++i)
        s += v[i];
    return v.size() == 1 ? 0.0 : h * s;
}

// The progress line of plane k3 (from 0): the share of the grid's lines started before it, in whole percent.
void progress_line(const plot_grid& g, i64 k3, std::ostream& out) {
    const i64 n1 = g.n[0], n2 = g.kind == 0 ? 1 : g.n[1], n3 = g.kind == 0 ? 1 : g.n[2];
    out << fstr("(a,1x,f5.1)", "percent finished:", double(100 * n1 * (k3 * n2) / (n1 * n2 * n3)));
    out.flush();
}

// Walks the lines of the grid. The lines go to the run's threads as they come free, each into a record of
// its own (lines through the molecule cost many times those beside it); whichever thread finds the next
// line in order finished writes it, and the ones after it that are ready, while the others go on
// computing: the files, sums and protocol lines come out as one walk makes them, and no thread waits for
// the writing. compute(f, line, k2, k3) fills the record of line (k2, k3), f being the thread's function
// values, kept from line to line; write(line, k2, k3) takes the records in walk order.
template <class Line, class Compute, class Write>
void walk_grid_lines(const plot_grid& g, Compute&& compute, Write&& write) {
    const i64 n2 = g.kind == 0 ? 1 : g.n[1], n3 = g.kind == 0 ? 1 : g.n[2];
    const i64 nlines = n2 * n3;
    std::vector<std::unique_ptr<Line>> ready(static_cast<std::size_t>(nlines));
    std::mutex ready_lock;
    i64 next_write = 0;
    bool writing = false;
    std::atomic<i64> next_line{0};
    std::atomic<bool> failed{false};
    const i64 nwork = std::max<i64>(1, std::min<i64>(run_threads(), nlines));
    const blas_thread_scope one_blas_thread(nwork > 1 ? 1 : 0);
    run_shares(nwork, [&](i64) {
        functions_on_points f;
        try {
            for (i64 id = next_line++; id < nlines && !failed; id = next_line++) {
                auto line = std::make_unique<Line>();
                compute(f, *line, id % n2, id / n2);
                std::unique_lock lock(ready_lock);
                ready[std::size_t(id)] = std::move(line);
                if (writing) continue; // the thread that writes takes it in its turn
                writing = true;
                while (next_write < nlines && ready[std::size_t(next_write)]) {
                    const std::unique_ptr<Line> w = std::move(ready[std::size_t(next_write)]);
                    const i64 at = next_write++;
                    lock.unlock();
                    write(*w, at % n2, at / n2);
                    lock.lock();
                }
                writing = false;
            }
        } catch (...) {
            failed = true;
            throw;
        }
    });
}

// The density-type quantities on the grid: their plot files (td* for the total density, sd* for the spin
// density), the averaging profiles and the integration report.
void density_walk(const calculation& c, const density_sets& densities, const pointval_request& r,
                  int dens_order, bool electrostatic, bool progress, std::ostream& out) {
    const plot_grid& g = r.grid;
    const i64 nsets = densities.nsets;
    const std::string ext = plot_extension(r.format);
    const bool averaging = r.integration == -2;
    // while averaging, the files of the density and the potentials receive their profiles along the third
    // direction after the walk, and no line of the grid
    std::vector<std::pair<const quantity_info*, std::vector<std::unique_ptr<plot_file>>>> files;
    const auto name_of = [&](const quantity_info& q, i64 m) {
        return without_trailing_blanks(std::string(1, m == 1 ? 't' : 's') + q.letter + ext);
    };
    const auto title_of = [&](const quantity_info& q, i64 m) {
        return std::string(q.slot == 1 ? (m == 1 ? "density" : "spin density") : q.name);
    };
    for (const auto& q : quantities) {
        if (r.flags[std::size_t(q.slot)] != 1 || (averaging && (q.slot == 1 || q.slot >= 11))) continue;
        auto& per_set = files.emplace_back(&q, std::vector<std::unique_ptr<plot_file>>{}).second;
        for (i64 m = 1; m <= nsets; ++m)
            per_set.push_back(std::make_unique<plot_file>(name_of(q, m), r.format, g, title_of(q, m),
                                                          q.components, 0, c.mol, q.slot, r.scale));
    }

    // the density's primitive pairs for the potentials, screened once
    std::vector<density_pairs> pairs;
    if (electrostatic) {
        for (i64 m = 1; m <= nsets; ++m)
            pairs.emplace_back(c.view,
                               std::span<const double>(densities.set(m), std::size_t(densities.ntri)));
        if (!pairs.empty()) print_pair_statistics(pairs.front(), c.view.nshell(), out);
    }
    // A density of orbitals has the rank of the occupied set, mostly below the functions that reach a
    // point: factored once, rho on the points is a sum of squares of that many values. A density with
    // negative eigenvalues (a spin density) keeps its triangle.
    std::vector<density_factor> factors;
    if (dens_order >= 0)
        for (i64 m = 1; m <= nsets; ++m)
            factors.push_back(factor_density(
                std::span<const double>(densities.set(m), std::size_t(densities.ntri)), densities.n));
    const electrostatic_kinds kinds{r.flags[11] == 1, r.flags[12] == 1, r.flags[13] == 1, r.flags[14] == 1};

    if (progress) out << lstr("loop over grid points");
    // the exchange-correlation potential: its functional from $dft, once; one call per line and spin set
    xc_functional xcf;
    const bool xc = r.flags[15] == 1;
    if (xc) {
        i64 unit = file_utils::getunit("control");
        setup_xcpot(unit, c.control, xcf, out);
        file_utils::releaseunit(unit);
    }
    const xc_batch_input xc_in{&c.view, &c.mol, densities.d, densities.ntri, nsets, 0};
    std::vector<double> xc_values;
    i64 xc_lines = 0;

    double sum[2] = {0, 0}, abs_sum[2] = {0, 0};
    const i64 n2 = g.kind == 0 ? 1 : g.n[1], n3 = g.kind == 0 ? 1 : g.n[2];
    // averaging: line integrals of the current plane, the profile and the running integral per density,
    // for the density (index 0) and the exchange-correlation potential (index 1)
    using per_density = std::vector<std::vector<double>>;
    std::array<per_density, 2> line_integrals{per_density(std::size_t(nsets)),
                                              per_density(std::size_t(nsets))},
        profile{per_density(std::size_t(nsets)), per_density(std::size_t(nsets))};
    std::array<std::vector<double>, 2> running{std::vector<double>(std::size_t(nsets), 0.0),
                                               std::vector<double>(std::size_t(nsets), 0.0)};
    const bool average_xc = averaging && xc;
    // averaging the electrostatic quantities: per set the line integrals of every component (components
    // fastest) and the plane integrals made of them
    struct component_profile {
        const quantity_info* q;
        per_density lines, planes;
    };
    std::vector<component_profile> electrostatic_profiles;
    if (averaging)
        for (const auto& q : quantities)
            if (q.slot >= 11 && q.slot <= 14 && r.flags[std::size_t(q.slot)] == 1)
                electrostatic_profiles.push_back(
                    {&q, per_density(std::size_t(nsets)), per_density(std::size_t(nsets))});
    if (averaging) out << lstr("Averaging density", 1);
    if (average_xc) out << lstr("Averaging xc-potential", 2);
    const auto compute = [&](functions_on_points& f, plane_line& L, i64 k2, i64 k3) {
        L.pts = line_points(g, k2, k3);
        if (dens_order >= 0) evaluate_functions(c.view, L.pts, dens_order, f);
        L.d.resize(std::size_t(nsets));
        L.pot.resize(std::size_t(nsets));
        for (i64 m = 1; m <= nsets; ++m) {
            const std::span<const double> packed(densities.set(m), std::size_t(densities.ntri));
            if (dens_order >= 0) {
                const density_factor& df = factors[std::size_t(m - 1)];
                if (df.valid)
                    evaluate_density(df, f, L.d[std::size_t(m - 1)]);
                else
                    evaluate_density(packed, f, L.d[std::size_t(m - 1)]);
            }
            if (electrostatic)
                L.pot[std::size_t(m - 1)] = electrostatics_on_points(pairs[std::size_t(m - 1)], c.mol, L.pts,
                                                                     kinds, m == 1, !r.electronic_only);
        }
        // the cube and map lines are formatted here too; the rest is written in order
        L.text.resize(std::size_t(nsets));
        for (i64 m = 1; m <= nsets; ++m)
            for (auto& [q, per_set] : files) {
                std::string t;
                if (q->slot != 15) {
                    auto v = line_values(q->slot, L.d[std::size_t(m - 1)], L.pot[std::size_t(m - 1)]);
                    t = per_set[std::size_t(m - 1)]->line_text(v);
                }
                L.text[std::size_t(m - 1)].push_back(std::move(t));
            }
    };
    // one line in order: the plane's protocol lines before its first line, its averages after its last
    const auto write = [&](plane_line& L, i64 k2, i64 k3) {
        if (k2 == 0) {
            if (averaging)
                out << fstr("(a,i8,a,i8,a,2f18.6)", " Averaging at Z-value", k3 + 1, " /", n3,
                            " , Integral=", running[0]);
            if (progress) progress_line(g, k3, out);
        }
        const auto& pts = L.pts;
        const i64 np = i64(pts.size() / 3);
        if (xc) ++xc_lines;
        for (i64 m = 1; m <= nsets; ++m) {
            const density_on_points& d = L.d[std::size_t(m - 1)];
            const potential_on_points& pot = L.pot[std::size_t(m - 1)];
            if (r.integration == 1)
                for (i64 p = 0; p < np; ++p) {
                    const double rho = d.rho[std::size_t(p)];
                    double dist2 = 0;
                    for (int j = 0; j < 3; ++j) {
                        const double dx = pts[std::size_t(3 * p + j)] - r.centre[std::size_t(j)];
                        dist2 += dx * dx;
                    }
                    if (std::abs(rho) > r.threshold && std::sqrt(dist2) <= r.radius) {
                        sum[m - 1] += rho;
                        abs_sum[m - 1] += std::abs(rho);
                    }
                }
            if (averaging) line_integrals[0][std::size_t(m - 1)].push_back(trapezoid(d.rho, g.step[0]));
            for (auto& e : electrostatic_profiles) {
                const auto v = line_values(e.q->slot, d, pot);
                const int nc = e.q->components;
                std::vector<double> comp(static_cast<std::size_t>(np));
                for (int j = 0; j < nc; ++j) {
                    for (i64 p = 0; p < np; ++p)
                        comp[std::size_t(p)] = v[std::size_t(nc * p + j)];
                    e.lines[std::size_t(m - 1)].push_back(trapezoid(comp, g.step[0]));
                }
            }
            if (average_xc) {
                // the line integral of the potential's first value per point
                xc_values.assign(std::size_t(2 * np), 0.0);
                get_xcpot(xcf, xc_in, pts, nsets == 1 ? 0 : m, xc_values, xc_lines, out);
                std::vector<double> first(static_cast<std::size_t>(np));
                for (i64 p = 0; p < np; ++p)
                    first[std::size_t(p)] = xc_values[std::size_t(2 * p)];
                line_integrals[1][std::size_t(m - 1)].push_back(trapezoid(first, g.step[0]));
            }
            std::size_t fi = 0;
            for (auto& [q, per_set] : files) {
                const std::string& t = L.text[std::size_t(m - 1)][fi++];
                if (!t.empty()) {
                    per_set[std::size_t(m - 1)]->append_text(t);
                    continue;
                }
                if (q->slot == 15) {
                    xc_values.assign(std::size_t(2 * np), 0.0);
                    get_xcpot(xcf, xc_in, pts, nsets == 1 ? 0 : m, xc_values, xc_lines, out);
                    per_set[std::size_t(m - 1)]->append(xc_values, pts, k2, k3);
                    continue;
                }
                auto v = line_values(q->slot, d, pot);
                per_set[std::size_t(m - 1)]->append(v, pts, k2, k3);
            }
        }
        if (k2 == n2 - 1 && averaging)
            for (std::size_t a = 0; a < (average_xc ? 2u : 1u); ++a)
                for (i64 m = 0; m < nsets; ++m) {
                    auto& li = line_integrals[a][std::size_t(m)];
                    const double plane = trapezoid(li, g.step[1]);
                    profile[a][std::size_t(m)].push_back(plane);
                    running[a][std::size_t(m)] += g.step[2] * plane;
                    li.clear();
                }
        if (k2 == n2 - 1)
            for (auto& e : electrostatic_profiles)
                for (i64 m = 0; m < nsets; ++m) {
                    auto& li = e.lines[std::size_t(m)];
                    const std::size_t nc = std::size_t(e.q->components);
                    std::vector<double> comp(li.size() / nc);
                    for (std::size_t j = 0; j < nc; ++j) {
                        for (std::size_t k = 0; k < comp.size(); ++k)
                            comp[k] = li[nc * k + j];
                        e.planes[std::size_t(m)].push_back(trapezoid(comp, g.step[1]));
                    }
                    li.clear();
                }
    };
    walk_grid_lines<plane_line>(g, compute, write);
    for (auto& [q, per_set] : files)
        for (auto& file : per_set)
            file->finish();
    if (averaging) {
        // the profile: a line of n3 points along the third grid direction
        plot_grid line;
        line.kind = 1;
        line.n = {n3, 1, 1};
        line.origin = g.origin;
        std::copy(g.vectors.begin() + 6, g.vectors.end(), line.vectors.begin());
        line.start = {g.start[2], 0, 0};
        line.step = {g.step[2], 0, 0};
        const auto pts = line_points(line, 0, 0);
        const quantity_info& xcq = quantities[std::size(quantities) - 1];
        for (i64 m = 1; m <= nsets; ++m)
            for (std::size_t a = 0; a < (average_xc ? 2u : 1u); ++a) {
                const quantity_info& q = a == 0 ? quantities[0] : xcq;
                plot_file p(name_of(q, m), r.format, line, title_of(q, m), 1, 0, c.mol, q.slot, r.scale);
                p.append(profile[a][std::size_t(m - 1)], pts, 0, 0);
                p.finish();
            }
        for (auto& e : electrostatic_profiles)
            for (i64 m = 1; m <= nsets; ++m) {
                const quantity_info& q = *e.q;
                plot_file p(name_of(q, m), r.format, line, title_of(q, m), q.components, 0, c.mol, q.slot,
                            r.scale);
                p.append(e.planes[std::size_t(m - 1)], pts, 0, 0);
                p.finish();
            }
    }
    if (r.integration == 1) {
        const double dv = g.cell_volume();
        out << lstr() << lstr("integrated electron number(s):");
        std::vector<double> s(static_cast<std::size_t>(nsets)), a(static_cast<std::size_t>(nsets));
        for (i64 m = 0; m < nsets; ++m) {
            s[std::size_t(m)] = dv * sum[m];
            a[std::size_t(m)] = dv * abs_sum[m];
        }
        out << fstr("(A,4F15.7)", std::string(16, ' '), s) << fstr("(A,4F15.7)", "absolute values:", a)
            << "\n";
    }
}

// The amplitudes of one spin's selected orbitals on the grid, one plot file each; with progress, its own
// progress lines.
void orbital_walk(const calculation& c, const pointval_request& r, const std::vector<orbital_plot>& plots,
                  bool progress, std::ostream& out) {
    const plot_grid& g = r.grid;
    std::vector<std::unique_ptr<plot_file>> files;
    for (const auto& p : plots)
        files.push_back(std::make_unique<plot_file>(p.file, r.format, g, p.title, 1, 999, c.mol, 0, r.scale));
    if (progress) out << lstr("loop over MO grid points");
    walk_grid_lines<orbital_line>(
        g,
        [&](functions_on_points& f, orbital_line& L, i64 k2, i64 k3) {
            L.pts = line_points(g, k2, k3);
            evaluate_functions(c.view, L.pts, 0, f);
            for (std::size_t k = 0; k < plots.size(); ++k) {
                L.orb.push_back(orbital_amplitudes(plots[k].coef, 1, f));
                L.text.push_back(files[k]->line_text(L.orb.back()));
            }
        },
        [&](orbital_line& L, i64 k2, i64 k3) {
            if (k2 == 0 && progress) progress_line(g, k3, out);
            for (std::size_t k = 0; k < plots.size(); ++k) {
                if (!L.text[k].empty())
                    files[k]->append_text(L.text[k]);
                else
                    files[k]->append(L.orb[k], L.pts, k2, k3);
            }
        });
    for (auto& file : files)
        file->finish();
}

// The plots of one selection, one walk per spin that has any.
void orbital_walks(const calculation& c, const pointval_request& r, const std::vector<orbital_plot>& plots,
                   bool progress, std::ostream& out) {
    for (std::size_t b = 0; b < plots.size();) {
        std::size_t e = b;
        while (e < plots.size() && plots[e].spin == plots[b].spin)
            ++e;
        orbital_walk(
            c, r,
            std::vector<orbital_plot>(plots.begin() + std::ptrdiff_t(b), plots.begin() + std::ptrdiff_t(e)),
            progress, out);
        b = e;
    }
}

} // namespace

void pointval_plots(const calculation& c, const density_sets& densities, const pointval_request& r,
                    std::ostream& out, const pointval_embedding& embedding) {
    if (!r.electronic_only &&
        std::any_of(r.flags.begin() + 11, r.flags.begin() + 21, [](int f) { return f == 1; })) {
        if (embedding.polarizable) quit(" polarizable embedding not supported in calcgrd.f");
        if (embedding.sites > 0) quit("Multipole embedding not implemeted for properties");
    }
    const i64 nspin = c.occ.uhf ? 2 : 1;
    int dens_order = -1;
    bool any_density = false, electrostatic = false;
    for (const auto& q : quantities) {
        if (r.flags[std::size_t(q.slot)] != 1) continue;
        any_density = true;
        if (q.slot == 1) dens_order = std::max(dens_order, 0);
        if (q.slot == 2 || q.slot == 5 || q.slot == 6) dens_order = std::max(dens_order, 1);
        if (q.slot == 3 || q.slot == 4) dens_order = std::max(dens_order, 2);
        if (q.slot >= 11 && q.slot <= 14) electrostatic = true;
    }
    // progress lines on request ($qvrnx), from the density walk and from every orbital walk
    const bool progress = progress_switch(c.control);
    // The density-type quantities come first, then the orbital plots: a selection prints its table and
    // may stop the run only once the density plots are written.
    if (any_density) density_walk(c, densities, r, dens_order, electrostatic, progress, out);

    if (r.flags[22] == 1) {
        orbital_walks(c, r, select_naos(c, densities, r, out), progress, out);
    } else if (r.flags[21] == 1) {
        orbital_walks(c, r, select_mos(c, r, out), progress, out);
    }
    if (r.flags[23] == 1) {
        const std::vector<std::string> names =
            nspin == 1 ? std::vector<std::string>{"lmos"} : std::vector<std::string>{"lalp", "lbet"};
        if (!std::filesystem::exists(calculation_file(c, names[0]))) {
            out << " file " << names[0] << " not found.\n plotting of LMOs skipped ...\n";
        } else {
            orbital_files o{"LMO", {}, {}, {}, {}};
            for (i64 s = 0; s < nspin; ++s) {
                o.files.push_back({calculation_file(c, names[std::size_t(s)])});
                o.keys.push_back({""});
                o.stems.push_back({nspin == 1 ? "lmo_" : (s == 0 ? "almo_" : "blmo_")});
            }
            orbital_walks(c, r, select_from_files(c, o, r.lmo_mask, r.format, out), progress, out);
        }
    }
    // corresponding spin orbitals of an unrestricted run, from the files the $correspond analysis writes
    if (r.flags[28] == 1 && nspin == 2 && std::filesystem::exists(calculation_file(c, "cso_al"))) {
        orbital_files o{"CSO",
                        {{calculation_file(c, "cso_al")}, {calculation_file(c, "cso_be")}},
                        {{""}, {""}},
                        {{"acso_"}, {"bcso_"}},
                        {}};
        orbital_walks(c, r, select_from_files(c, o, r.cso_mask, r.format, out), progress, out);
    }
    if (r.flags[25] == 1) {
        orbital_files o{"NTO", {}, {}, {}, {"hole ntos", "particle ntos"}};
        for (i64 s = 0; s < nspin; ++s) {
            const auto& f = r.nto_files[std::size_t(s)];
            o.files.push_back({f[0], f[1]});
            if (nspin == 1) {
                o.keys.push_back({"$ntos_occ", "$ntos_vir"});
                o.stems.push_back({"nto_occ_", "nto_vir_"});
            } else {
                o.keys.push_back(
                    {s == 0 ? "$ntos_occ_a" : "$ntos_occ_b", s == 0 ? "$ntos_vir_a" : "$ntos_vir_b"});
                o.stems.push_back({s == 0 ? "anto_occ_" : "bnto_occ_", s == 0 ? "anto_vir_" : "bnto_vir_"});
            }
        }
        orbital_walks(c, r, select_from_files(c, o, r.nto_mask, r.format, out), progress, out);
    }
    if (r.flags[24] == 1)
        orbital_walks(
            c, r,
            select_from_files(c, {"NMO", {{r.natural_orbital_file}}, {{"$natural orbitals"}}, {{"nmo_"}}, {}},
                              r.nmo_mask, r.format, out),
            progress, out);
    write_coord_xyz(c.mol);
}

void pointval_plots(const calculation& c, const density_sets& densities, std::ostream& out,
                    const pointval_embedding& embedding) {
    const auto r = read_pointval_request(c, out);
    // A request the reader finds empty (its group line not at column 1) plots nothing, but the molecule
    // is written for the viewers all the same.
    if (std::accumulate(r.flags.begin(), r.flags.end(), 0) == 0) {
        write_coord_xyz(c.mol);
        return;
    }
    pointval_plots(c, densities, r, out, embedding);
}

} // namespace qx
