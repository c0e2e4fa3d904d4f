#include "anelixlib/pointval.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <ostream>

#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_files.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// One formatted field without the record end.
template <class T> std::string field(std::string_view format, const T& v) {
    std::string s = fstr(format, v);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Writes text as the file name through a scratch name, so a failure leaves no partial file behind.
void write_whole_file(const std::string& name, const std::string& text) {
    const std::string scratch = name + ".partial";
    {
        std::ofstream os(scratch, std::ios::trunc);
        os << text;
        os.close();
        if (!os) {
            std::error_code ec;
            std::filesystem::remove(scratch, ec);
            quit("cannot write " + name);
        }
    }
    std::error_code ec;
    std::filesystem::rename(scratch, name, ec);
    if (ec) {
        std::filesystem::remove(scratch, ec);
        quit("cannot write " + name);
    }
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
// letter, read into a mask of n entries.
std::vector<i64> read_index_list(const std::string& line, const char* key, i64 n) {
    const std::size_t at = line.find(key) + std::char_traits<char>::length(key) - 1;
    std::size_t end = at;
    while (end < line.size() && line[end] < 'a')
        ++end;
    std::string text = line.substr(at, end - at);
    std::vector<i64> mask(std::size_t(std::max<i64>(n, 0)), 0);
    i64 status = 0;
    double factor = 0;
    const i64 len = i64(text.size());
    rdlist(text, len, 0, status, factor, 1, n, mask);
    if (status < 0) quit(std::string("$pointval: cannot read the orbital list after \"") + key + "\"");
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

// The format word: reports it, or falls back and says so; formats that cannot be written stop the run.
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
    if (word == "mem")
        quit("$pointval: values kept in memory (fmt=mem) cannot be requested in the control file");
    if (!plot_format_known(word))
        quit("$pointval: plot format \"" + word + "\" is not available in this build");
    return word;
}

std::vector<std::string> read_lines(const std::string& control) {
    std::ifstream in(control);
    if (!in) quit("cannot open control file " + control);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        if (l.compare(0, 4, "$end") == 0) break;
    }
    return lines;
}

} // namespace

std::vector<i64> selection_by_number(const std::vector<double>& energies,
                                     const std::vector<i64>& mask_by_rank) {
    const std::size_t n = energies.size();
    std::vector<double> e = energies;
    std::vector<std::size_t> number(n);
    std::iota(number.begin(), number.end(), 0);
    // exchange order: keeps the system's handling of equal energies
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (e[i] < e[j]) {
                std::swap(e[i], e[j]);
                std::swap(number[i], number[j]);
            }
    std::vector<i64> by_number(n, 0);
    for (std::size_t r = 0; r < n && r < mask_by_rank.size(); ++r)
        by_number[number[r]] = mask_by_rank[r];
    return by_number;
}

pointval_request read_pointval_request(const std::string& control, const structure& mol, i64 nspin,
                                       const std::vector<double>& energies, std::ostream& out) {
    pointval_request r;
    const auto lines = read_lines(control);
    std::size_t at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, 9, "$pointval") == 0) {
            at = i;
            break;
        }
    if (at == lines.size()) return r;
    std::string line = lines[at];
    line.resize(80, ' '); // text beyond column 80 is not part of the group line
    r.flags[1] = 1;

    out << "\n\n " << std::string(78, '=') << "\n"
        << std::string(22, ' ') << "CALCULATION OF QUANTITIES ON GRID\n " << std::string(78, '=') << "\n\n\n";

    if (has(line, " mo ")) {
        const auto by_rank = read_index_list(line, " mo ", i64(energies.size()));
        r.mo_mask = selection_by_number(energies, by_rank);
        r.mo_count = std::count(r.mo_mask.begin(), r.mo_mask.end(), 1);
        r.flags[21] = 1;
    }
    for (const char* key : {"nao ", "lmo ", "nmo ", "nto", "cso "})
        if (has(line, key))
            quit(std::string("$pointval: plots of the orbitals \"") + key +
                 "\" are not available in this build");
    if (has(line, "iao ")) out << lstr("IAOs not yet available here...");
    if (has(line, "iho ")) out << lstr("IHOs not yet available here...");
    for (const auto& q : quantities)
        if (q.slot > 1 && has(line, q.keyword)) r.flags[std::size_t(q.slot)] = 1;
    for (int slot : {13, 14, 15})
        if (r.flags[std::size_t(slot)] == 1)
            quit("$pointval: field gradients, diamagnetic shielding and the xc-potential on points are not "
                 "available "
                 "in this build");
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
        mol, out);

    if (r.grid.kind == 3 && r.flags[1] == 1) {
        if (has(line, "averagez ")) {
            quit("$pointval: averaging along the third direction is not available in this build");
        } else if (has(line, "integrate ")) {
            out << "\n";
            r.integration = 1;
            const std::size_t start = line.find("integrate ") + 9;
            std::size_t end = start;
            while (end + 1 < line.size() && !(line[end] >= 'a' && line[end + 1] >= 'a'))
                ++end;
            if (end + 1 >= line.size()) end = line.size();
            const std::string text = line.substr(start, end - start);
            int count = 0;
            for (std::size_t i = 1; i < text.size(); ++i)
                if (text[i - 1] == ' ' && text[i] >= '-' && text[i] <= '9') ++count;
            if (count == 5) {
                if (lread(text, r.centre[0], r.centre[1], r.centre[2], r.radius, r.threshold) != 0)
                    quit("$pointval: cannot read the sphere after \"integrate\"");
                out << lstr("Integration of density is done ", "in sphere with:");
                out << fstr("(' center at: ',3F15.7)", r.centre[0], r.centre[1], r.centre[2]);
                out << fstr("(' radius:    ',F15.7)", r.radius);
                out << fstr("(' values are omitted if',' |value|',' is smaller than ',ES10.2)", r.threshold);
            }
        }
    }

    r.format = r.grid.kind == 3 ? "plt" : r.grid.kind == 0 ? "xyz" : "vec";
    if (auto f = line.find("fmt="); f != std::string::npos) {
        std::size_t b = f + 4;
        while (b < line.size() && line[b] == ' ')
            ++b;
        r.format = line.substr(b, 3);
    }
    r.format = check_format(r.format, r, out);
    out << "\n\n";
    if (auto s = line.find("scale"); s != std::string::npos)
        if (lread(line.substr(s + 5), r.scale) != 0)
            quit("$pointval: cannot read the factor after \"scale\"");

    out << lstr("quantities to be calculated are ");
    for (const auto& q : quantities)
        if (r.flags[std::size_t(q.slot)] == 1)
            out << " " << q.label << "file: .." << q.letter << ".  " << r.format << "\n";
    if (r.flags[21] == 1) out << fstr("(' amplitudes of ',I4,' MOs')", r.mo_count);
    out << "\n";
    (void)nspin;
    show_plot_grid(r.grid, out);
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

// Orbital label "   1a1  1 a" style, 12 characters, and its file name and title.
struct orbital_plot {
    std::int64_t column;
    std::string file, title;
};

} // namespace

void pointval_plots(const calculation& c, const density_sets& densities, const pointval_request& r,
                    std::ostream& out) {
    const plot_grid& g = r.grid;
    const i64 nsets = densities.nsets;
    const std::string ext = plot_extension(r.format);
    int dens_order = -1;
    bool any_density = false;
    for (const auto& q : quantities) {
        if (r.flags[std::size_t(q.slot)] != 1) continue;
        any_density = true;
        if (q.slot == 1) dens_order = std::max(dens_order, 0);
        if (q.slot == 2 || q.slot == 5 || q.slot == 6) dens_order = std::max(dens_order, 1);
        if (q.slot == 3 || q.slot == 4) dens_order = std::max(dens_order, 2);
    }

    // density-type plot files: td* for the total density, sd* for the spin density
    std::vector<std::pair<const quantity_info*, std::vector<std::unique_ptr<plot_file>>>> files;
    if (any_density)
        for (const auto& q : quantities) {
            if (r.flags[std::size_t(q.slot)] != 1) continue;
            auto& [info, per_set] = files.emplace_back(&q, std::vector<std::unique_ptr<plot_file>>{});
            for (i64 m = 1; m <= nsets; ++m) {
                const std::string name = std::string(1, m == 1 ? 't' : 's') + q.letter + ext;
                const std::string title = q.slot == 1 ? (m == 1 ? "density" : "spin density") : q.name;
                per_set.push_back(std::make_unique<plot_file>(name, r.format, g, title, q.components, 0,
                                                              c.mol, q.slot, r.scale));
            }
            (void)info;
        }

    // MO plots
    std::vector<orbital_plot> mo_plots;
    std::vector<double> coef[2];
    std::vector<std::unique_ptr<plot_file>> mo_files;
    if (r.flags[21] == 1) {
        const i64 nspin = c.occ.uhf ? 2 : 1;
        const i64 nmo = c.nsao_total;
        out << lstr("amplitudes on grid will be calculated for");
        for (i64 s = 0; s < nspin; ++s) {
            const mo_set& mo = s == 0 ? c.alpha : c.beta;
            coef[s] = orbitals_in_ao(c, mo, true);
            i64 col = 0, slot = 0;
            for (std::size_t ir = 0; ir < c.nsao.size(); ++ir) {
                const i64 n = c.nsao[ir], deg = c.group.irdim[ir];
                for (i64 k = 0; k < n; ++k) {
                    if (r.mo_mask[std::size_t(s * nmo + slot + k)] == 1)
                        for (i64 p = 0; p < deg; ++p) {
                            std::string label = field("(I4)", k + 1) + c.irreps[ir].substr(0, 4);
                            label.resize(8, ' ');
                            label += deg > 1 ? std::to_string(p + 1) + " " : "  ";
                            label += nspin == 2 ? (s == 0 ? " a" : " b") : "  ";
                            std::string file = label + ext;
                            if (file[11] != ' ') file[10] = '_';
                            std::string squeezed;
                            for (std::size_t i = 0; i < file.size(); ++i)
                                if (!(i < 16 && file[i] == ' ')) squeezed += file[i];
                            while (!squeezed.empty() && squeezed.back() == ' ')
                                squeezed.pop_back();
                            const double e = mo.energy[std::size_t(slot + k)];
                            const std::string title =
                                "amplitude of MO " + label + "  " + field("(F12.5)", e) + "a.u.";
                            out << label << "  " << field("(F12.5)", e) << "     " << fstr("(A40)", squeezed);
                            mo_plots.push_back({s * 1000000 + col + p * n + k, squeezed, title});
                            mo_files.push_back(std::make_unique<plot_file>(squeezed, r.format, g, title, 1,
                                                                           999, c.mol, 0, r.scale));
                        }
                }
                col += n * deg;
                slot += n;
            }
        }
    }

    const int order = std::max(dens_order, r.flags[21] == 1 ? 0 : -1);
    double sum[2] = {0, 0}, abs_sum[2] = {0, 0};
    functions_on_points f;
    density_on_points d;
    const i64 n2 = g.kind == 0 ? 1 : g.n[1], n3 = g.kind == 0 ? 1 : g.n[2];
    for (i64 k3 = 0; k3 < n3; ++k3)
        for (i64 k2 = 0; k2 < n2; ++k2) {
            const auto pts = line_points(g, k2, k3);
            const i64 np = i64(pts.size() / 3);
            if (order >= 0) evaluate_functions(c.view, pts, order, f);
            if (any_density)
                for (i64 m = 1; m <= nsets; ++m) {
                    const std::span<const double> packed(densities.set(m), std::size_t(densities.ntri));
                    if (dens_order >= 0) evaluate_density(packed, f, d);
                    potential_on_points pot;
                    if (r.flags[11] == 1 || r.flags[12] == 1)
                        pot = electrostatics_on_points(c.view, packed, c.mol, pts, r.electronic_only || m > 1,
                                                       r.flags[12] == 1);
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
                    for (auto& [q, per_set] : files) {
                        std::vector<double> v;
                        switch (q->slot) {
                        case 1:
                            v = d.rho;
                            break;
                        case 2:
                            v = d.grad;
                            break;
                        case 3:
                            v = d.second;
                            break;
                        case 4:
                            v = d.laplacian;
                            break;
                        case 5:
                            v = d.tau;
                            break;
                        case 6:
                            v = localization_function(d);
                            break;
                        case 11:
                            v = pot.potential;
                            break;
                        case 12:
                            v = pot.field;
                            break;
                        default:
                            break;
                        }
                        per_set[std::size_t(m - 1)]->append(v, pts, k2, k3);
                    }
                }
            if (!mo_plots.empty()) {
                for (std::size_t k = 0; k < mo_plots.size(); ++k) {
                    const i64 s = mo_plots[k].column / 1000000, col = mo_plots[k].column % 1000000;
                    const std::span<const double> cvec(coef[s].data() + col * c.ncart(),
                                                       std::size_t(c.ncart()));
                    auto v = orbital_amplitudes(cvec, 1, f);
                    mo_files[k]->append(v, pts, k2, k3);
                }
            }
        }
    for (auto& [q, per_set] : files)
        for (auto& file : per_set)
            file->finish();
    for (auto& file : mo_files)
        file->finish();
    if (r.integration == 1) {
        const double dv = g.cell_volume();
        out << "\n" << lstr("integrated electron number(s):");
        std::vector<double> s(static_cast<std::size_t>(nsets)), a(static_cast<std::size_t>(nsets));
        for (i64 m = 0; m < nsets; ++m) {
            s[std::size_t(m)] = dv * sum[m];
            a[std::size_t(m)] = dv * abs_sum[m];
        }
        out << fstr("(A,4F15.7)", std::string(16, ' '), s) << fstr("(A,4F15.7)", "absolute values:", a)
            << "\n";
    }
    write_coord_xyz(c.mol);
}

void pointval_plots(const calculation& c, const density_sets& densities, std::ostream& out) {
    std::vector<double> energies = c.alpha.energy;
    if (c.occ.uhf) energies.insert(energies.end(), c.beta.energy.begin(), c.beta.energy.end());
    const auto r = read_pointval_request(c.control, c.mol, c.occ.uhf ? 2 : 1, energies, out);
    if (std::accumulate(r.flags.begin(), r.flags.end(), 0) == 0) return;
    pointval_plots(c, densities, r, out);
}

} // namespace qx
