#pragma once
// The points of a $pointval request: a line, plane or box of a lattice, or a list of points.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "utilib/quantity.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

struct plot_grid {
    int kind = 3;                           // 0 point list, 1 line, 2 plane, 3 box
    std::array<std::int64_t, 3> n{1, 1, 1}; // points per direction (kind 0: the list length, 1, 1)
    std::array<double, 3> origin{};         // bohr
    std::array<double, 9> vectors{1, 0, 0, 0, 1, 0, 0, 0, 1}; // unit vector of direction i in column i
    std::array<double, 3> start{}, step{};                    // along each direction
    std::vector<double> points;                               // kind 0: 3 x n[0], bohr

    int dimensions() const { return kind == 0 ? 1 : kind; }
    // Position of lattice point (k1, k2, k3), counted from 0.
    std::array<double, 3> position(std::int64_t k1, std::int64_t k2, std::int64_t k3) const;
    // Grid parameter of index k along direction i (from 0).
    double parameter(int i, std::int64_t k) const {
        return start[std::size_t(i)] + double(k) * step[std::size_t(i)];
    }
    // Volume of one lattice cell, |det(h1 v1, h2 v2, h3 v3)| (positive for either handedness).
    double cell_volume() const;
    std::int64_t total_points() const { return n[0] * n[1] * n[2]; }
};

// The box of the atoms (smallest and largest x, y, z) widened by margin on both sides, and per direction
// the nearest integer to the widened extent over spacing: the default grid's box and point counts.
struct atom_box {
    std::array<double, 3> lo{}, hi{};
    std::array<std::int64_t, 3> n{};
};
atom_box mkrand(const double* xyz, std::int64_t natoms, double margin, double spacing);

// The grid kind that the group line asks for (0 points, 1 line, 2 plane, 3 box): the word after "geo"
// (geo=plane and geo plane alike), else the line's first word; anything else gives a box.
int plot_grid_kind(const std::string& line);

// Reads the grid of the group line `line` ($pointval ...) from the lines that follow it (next_line returns
// false at the end of the file). The default is a box around the atoms widened by 4 bohr with a spacing of
// 0.2 bohr (0.4 with "quick"); "geo=point(s)|line|plane|grid|cube" chooses the kind; then the commands
// origin, rotate, center, orient, list and grid1..3 range/points/vector, or for points one "x y z" per
// line. Messages for ignored commands go to out; unreadable values stop the run.
// file names the file of the group in the messages of refused values.
template <class F>
plot_grid read_plot_grid(const std::string& line, F&& next_line, const structure& mol, std::ostream& out,
                         const std::string& file = "control");
// Non-template core of read_plot_grid over the already collected command lines.
plot_grid read_plot_grid_lines(const std::string& line, const std::vector<std::string>& commands,
                               const structure& mol, std::ostream& out, const std::string& file = "control");
// The grid summary printed after the request block.
void show_plot_grid(const plot_grid& g, std::ostream& out);
// The origin, start, step and end of a lattice grid as its summary shows them, in f15.5: the grid reader
// refuses one that field cannot show before anything of the run is written
// (PlotGrid.ValuesOutsideTheirDomainStopWithTheirLine).
inline const quantity plot_grid_shown{.name = "grid", .domain = number_domain::finite(), .descriptor = "f15.5"};

template <class F>
plot_grid read_plot_grid(const std::string& line, F&& next_line, const structure& mol, std::ostream& out,
                         const std::string& file) {
    // The lines are read 80 characters wide; the commands of a lattice are left-justified first, so an
    // indented "#" or "end" counts, while a point list takes its lines as they stand.
    const bool lattice = plot_grid_kind(line) != 0;
    std::vector<std::string> commands;
    std::string l;
    while (next_line(l)) {
        if (l.size() > 80) l.resize(80);
        const std::size_t first = l.find_first_not_of(' ');
        if (first == std::string::npos) break;
        if (lattice) l.erase(0, first);
        if (l[0] == '#') continue;
        if (l[0] == '$' || l[0] == 'q' || (lattice && l.compare(0, 3, "end") == 0)) break;
        commands.push_back(l);
    }
    return read_plot_grid_lines(line, commands, mol, out, file);
}

} // namespace qx
