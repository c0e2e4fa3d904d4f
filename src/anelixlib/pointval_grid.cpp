/*
 * Turns the grid commands of an input into a checked lattice or list of points, and prints it.
 * Reading starts from a box around the atoms, lets the command lines change origin, vectors,
 * ranges and counts in the order given, and then collapses the directions the grid does not have.
 * The result is refused if its corners are not finite, its printout could not show it or its walk
 * would not fit in memory. A point is the origin plus, for each direction, a parameter times that
 * direction's vector. Ranges are lengths in bohr because vectors read from the input are
 * normalised.
 */
#include "anelixlib/pointval_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "anelixlib/pointval_numbers.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"
#include "utilmod/atom_attrib.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

// The text after keyword key in line, skipping the one character that follows the keyword.
std::string after(const std::string& line, std::size_t at, std::size_t keylen) {
    // For "range -5,5" with at 0 and keylen 5 this is 6, giving "-5,5". A keyword at the end of
    // the line gives an empty text.
    const std::size_t from = at + keylen + 1;
    return from < line.size() ? line.substr(from) : std::string();
}

// A value for the messages.
std::string value_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The line after its first word, left-justified.
std::string after_first_word(const std::string& l) {
    // "  rotate  30 3" becomes "30 3"; a blank line or a single word without a following blank
    // gives an empty text.
    const std::size_t first = l.find_first_not_of(' ');
    const std::size_t blank = first == std::string::npos ? std::string::npos : l.find(' ', first);
    if (blank == std::string::npos) return {};
    const std::size_t b = l.find_first_not_of(' ', blank);
    return b == std::string::npos ? std::string() : l.substr(b);
}

// Next word after position from: words are separated by blanks, '=' or NUL.
std::string next_word(const std::string& line, std::size_t from) {
    // Treating '=' like a blank lets "geo=plane" and "geo plane" give the same word. When nothing
    // but separators is left, the result is empty.
    auto sep = [](char ch) { return ch == ' ' || ch == '=' || ch == '\0'; };
    std::size_t b = from;
    while (b < line.size() && sep(line[b]))
        ++b;
    std::size_t e = b;
    while (e < line.size() && !sep(line[e]))
        ++e;
    return line.substr(b, e - b);
}

// Turns the other two grid vectors about vector number axis (1 to 3) by Rodrigues' formula, which
// needs that vector to have unit length. With the third along z and 90 degrees, (1,0,0) goes to
// (0,1,0) and (0,1,0) to (-1,0,0). The axis is used as an index unchecked, so the caller has to
// test it first.
void rotate(plot_grid& g, double degrees, i64 axis) {
    const double t = degrees * 0.017453292519943295, c = std::cos(t), s = std::sin(t);
    const double* k = g.vectors.data() + 3 * (axis - 1);
    for (int i = 0; i < 3; ++i) {
        if (i == axis - 1) continue;
        double* v = g.vectors.data() + 3 * i;
        const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                                 k[0] * v[1] - k[1] * v[0]};
        const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
        double w[3];
        for (int j = 0; j < 3; ++j)
            w[j] = v[j] * c + cross[j] * s + k[j] * dot * (1.0 - c);
        std::copy(w, w + 3, v);
    }
}

// Grid vectors along the principal axes of the selected atoms (unit weights), the origin at their mean
// position: v1 the axis of the smallest moment, v3 that of the largest, the frame as right-handed as the
// one of the inertia routine, which prints the axes on out.
void orient(plot_grid& g, const structure& mol, const std::vector<i64>& mask, std::ostream& out) {
    // The inertia routine gets a copy of the coordinates, so the molecule stays as it is. Equal
    // weights make the centre the plain mean of the positions.
    std::vector<double> xyz = mol.xyz, weight(std::size_t(mol.natoms), 1.0);
    double cm[3], a[9], m[3];
    inert(xyz, weight, cm, a, m, mol.natoms, mol.symbol, true, mask, false, true, out);
    g.origin = {cm[0], cm[1], cm[2]};
    // Both are copies of one of the moments, so the exact comparisons below do find a match. On
    // equal moments the first branch that fits wins.
    const double largest = std::max({m[0], m[1], m[2]}), smallest = std::min({m[0], m[1], m[2]});
    // (axis, sign) for v1, v2, v3, axes counted from 0
    int pick[3];
    double sign = 1.0;
    // Sorts the axes by moment. Moments 5, 9, 2 have their largest at index 1 and smallest at
    // index 2, so the pick is 2, 0, 1 with moments 2, 5, 9. The three cyclic orders keep the sign;
    // the other three swap two axes, which changes the handedness.
    if (m[2] == largest) {
        if (m[0] == smallest) {
            pick[0] = 0, pick[1] = 1, pick[2] = 2;
        } else {
            pick[0] = 1, pick[1] = 0, pick[2] = 2, sign = -1.0;
        }
    } else if (m[1] == largest) {
        if (m[2] == smallest) {
            pick[0] = 2, pick[1] = 0, pick[2] = 1;
        } else {
            pick[0] = 0, pick[1] = 2, pick[2] = 1, sign = -1.0;
        }
    } else {
        if (m[1] == smallest) {
            pick[0] = 1, pick[1] = 2, pick[2] = 0;
        } else {
            pick[0] = 2, pick[1] = 1, pick[2] = 0, sign = -1.0;
        }
    }
    // A sign of -1 reverses all three vectors, which flips the handedness once more and so undoes
    // the effect of the swap.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g.vectors[std::size_t(3 * i + j)] = sign * a[3 * pick[i] + j];
}

} // namespace

// The box enclosing the atoms, widened by margin on each side, with the number of spacings along
// each edge. One atom at the origin with margin 4 and spacing 0.2 gives -4 to 4 and n = 40.
// Without atoms the limits stay inverted and the counts come out negative.
atom_box mkrand(const double* xyz, i64 natoms, double margin, double spacing) {
    atom_box b;
    b.lo.fill(1.0e10);
    b.hi.fill(-1.0e10);
    for (i64 a = 0; a < natoms; ++a)
        for (std::size_t k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], xyz[3 * a + i64(k)]);
            b.hi[k] = std::max(b.hi[k], xyz[3 * a + i64(k)]);
        }
    for (std::size_t k = 0; k < 3; ++k) {
        b.lo[k] -= margin;
        b.hi[k] += margin;
        b.n[k] = i64(std::lround((b.hi[k] - b.lo[k]) / spacing));
    }
    return b;
}

int plot_grid_kind(const std::string& line) {
    // The word after "geo" counts if there is one, else the first word of the line. A word that
    // names no other kind, or no word at all, means a three-dimensional grid.
    const std::size_t geo = line.find("geo");
    const std::string word = geo != std::string::npos ? next_word(line, geo + 3) : next_word(line, 0);
    if (word == "point" || word == "points") return 0;
    if (word == "line") return 1;
    if (word == "plane") return 2;
    return 3;
}

std::array<double, 3> plot_grid::position(i64 k1, i64 k2, i64 k3) const {
    std::array<double, 3> r = origin;
    const i64 k[3] = {k1, k2, k3};
    for (int i = 0; i < 3; ++i) {
        // The parameter is the distance along vector i from the origin, so start is already
        // contained in it.
        const double t = parameter(i, k[i]);
        for (int j = 0; j < 3; ++j)
            r[std::size_t(j)] += t * vectors[std::size_t(3 * i + j)];
    }
    return r;
}

double plot_grid::cell_volume() const {
    const double* a = vectors.data();
    // The determinant of the three vectors times the steps; the absolute value makes it
    // independent of their handedness. Orthonormal vectors with steps of 0.2 give 0.008. A
    // direction with step 0, as in a line or plane, makes the volume 0.
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[3] * (a[1] * a[8] - a[2] * a[7]) +
                       a[6] * (a[1] * a[5] - a[2] * a[4]);
    return std::abs(det * step[0] * step[1] * step[2]);
}

plot_grid read_plot_grid_lines(const std::string& line, const std::vector<std::string>& commands,
                               const structure& mol, std::ostream& out, const std::string& file) {
    plot_grid g;
    const double h = line.find("quick") != std::string::npos ? 0.4 : 0.2;
    const atom_box box = mkrand(mol.xyz.data(), mol.natoms, 4.0, h);
    // The grid keeps start, step and count but no end. It is held here so that the step can be
    // formed again when a later line changes the range or the count.
    std::array<double, 3> end = box.hi;
    for (std::size_t k = 0; k < 3; ++k) {
        g.start[k] = box.lo[k];
        // At least two points, so that the division by n - 1 below is defined. The box's count is
        // used as a number of points: 40 points over 8 bohr give a step of 8/39, slightly more
        // than 0.2.
        g.n[k] = std::max<i64>(2, box.n[k]);
        g.step[k] = (end[k] - g.start[k]) / double(g.n[k] - 1);
    }
    g.kind = plot_grid_kind(line);

    if (g.kind == 0) {
        // In a point list each command line is one point. The result is a single line of that many
        // points with zero steps, and it returns before the lattice commands and their checks.
        for (const std::string& l : commands) {
            double x = 0, y = 0, z = 0;
            const std::string where = number_place("$pointval", file, l);
            if (!read_listed<double, 3>(l, {&x, &y, &z}, {{{"x"}, {"y"}, {"z"}}}, where))
                quit(where + ": a point needs three coordinates");
            g.points.insert(g.points.end(), {x, y, z});
        }
        g.n = {i64(g.points.size() / 3), 1, 1};
        g.start = {0, 0, 0};
        g.step = {0, 0, 0};
        return g;
    }

    std::vector<std::string> labels(std::size_t(mol.natoms));
    for (i64 a = 0; a < mol.natoms; ++a)
        labels[std::size_t(a)] = mol.symbol[std::size_t(a)];
    // Lines take effect in order, and their keywords are looked for anywhere in the line by
    // independent tests. A rotate turns the vectors as they stand at that moment, so a vector
    // given on a later line is not turned.
    for (const std::string& l : commands) {
        const std::string where = number_place("$pointval", file, l);
        if (auto at = l.find("origin"); at != std::string::npos)
            read_pointval_values<double, 3>(after(l, at, 6), {&g.origin[0], &g.origin[1], &g.origin[2]},
                                            {{{"origin x"}, {"origin y"}, {"origin z"}}}, "origin", where);
        if (l.find("rotate") != std::string::npos) {
            double angle = 0;
            i64 axis = 0;
            // The values are read from the second word on, the angle in degrees first and then the
            // axis: "rotate 90 3" turns vectors 1 and 2 about vector 3.
            const std::string text = after_first_word(l);
            const number_domain axes = number_domain::count(1).at_most(3);
            if (lread(text, fref::at(angle, number_domain::finite(), "angle", where),
                      fref::at(axis, axes, "axis", where)) != iostat_ok)
                quit(where + ": cannot read the values of \"rotate\"");
            // a null value ("rotate 30,") leaves the axis at 0, which names none
            checked_count(axis, "", axes, "axis", where);
            rotate(g, angle, axis);
        }
        for (const char* cmd : {"list", "center", "orient"}) {
            if (l.find(cmd) == std::string::npos) continue;
            std::string rest = after_first_word(l);
            std::vector<i64> mask(std::size_t(mol.natoms), 0);
            i64 nsel = 0;
            rest.resize(std::max<std::size_t>(rest.size(), 80), ' ');
            aset(rest, i64(rest.size()), labels, 8, mol.natoms, mask, {}, std::max<i64>(1, mol.natoms), 1,
                 nsel);
            // Without a selected atom the command is reported and skipped. This also keeps the
            // mean below from dividing by zero.
            if (nsel <= 0) {
                out << "     \"" << (std::string(cmd) == "orient" ? "plane" : cmd) << "\" input ignored...\n";
                continue;
            }
            if (std::string(cmd) == "orient") orient(g, mol, mask, out);
            if (std::string(cmd) == "center") {
                // Replaces an origin set earlier, since the mean is summed up from zero. Unlike
                // orient, this leaves the vectors alone.
                g.origin = {0, 0, 0};
                for (i64 a = 1; a <= mol.natoms; ++a)
                    if (mask[std::size_t(a - 1)] == 1)
                        for (int k = 0; k < 3; ++k)
                            g.origin[std::size_t(k)] += mol.x(k + 1, a) / double(nsel);
            }
        }
        // Runs over the directions the grid has, so a grid3 line has no effect on a plane.
        for (int i = 0; i < g.kind; ++i) {
            if (l.find("grid" + std::to_string(i + 1)) == std::string::npos) continue;
            const std::size_t k = std::size_t(i);
            if (auto at = l.find("range"); at != std::string::npos)
                read_pointval_values<double, 2>(after(l, at, 5), {&g.start[k], &end[k]}, {{{"start"}, {"end"}}},
                                                "range", where);
            if (auto at = l.find("points"); at != std::string::npos)
                read_pointval_values<i64, 1>(after(l, at, 6), {&g.n[k]}, {{{"points", number_domain::count(1)}}},
                                             "points", where);
            if (auto at = l.find("vector"); at != std::string::npos) {
                double* v = g.vectors.data() + 3 * i;
                read_pointval_values<double, 3>(after(l, at, 6), {&v[0], &v[1], &v[2]},
                                                {{{"vector x"}, {"vector y"}, {"vector z"}}}, "vector", where);
                // the length of a vector of huge components overflows: it is taken scaled
                const double big = std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
                if (!(big > 0)) quit(where + ": a grid vector must not be zero");
                // For (3e200, 4e200, 0) big is 4e200, the scaled length is 1.25 and len is 5e200,
                // giving the unit vector (0.6, 0.8, 0).
                const double len = big * std::hypot(v[0] / big, v[1] / big, v[2] / big);
                for (int j = 0; j < 3; ++j)
                    v[j] /= len;
            }
            // Formed again after every line for this direction, so range and points may come on
            // separate lines in either order. A range of -5 to 5 with 101 points gives 0.1; a
            // single point has step 0 and sits at start.
            g.step[k] = g.n[k] < 2 ? 0.0 : (end[k] - g.start[k]) / double(g.n[k] - 1);
        }
    }
    // The default box filled all three directions. Those the kind lacks are cut to one point at 0,
    // so that code running over three directions passes through them once without moving.
    for (int i = g.kind; i < 3; ++i) {
        g.start[std::size_t(i)] = 0;
        g.step[std::size_t(i)] = 0;
        g.n[std::size_t(i)] = 1;
    }
    // Each value may be finite and still the grid not: a range of -1e308 to 1e308 has no finite step,
    // an origin near the largest double no finite far corner. Its points would give NaN everywhere.
    for (const i64 c : {0, 1, 2, 3, 4, 5, 6, 7}) {
        // The bits of c choose the near or far end of each direction: c = 5 is the far end of 1
        // and 3 and the near end of 2. Positions are linear in the indices, so the corners are the
        // extremes of the grid.
        const auto p = g.position((c & 1) ? g.n[0] - 1 : 0, (c & 2) ? g.n[1] - 1 : 0, (c & 4) ? g.n[2] - 1 : 0);
        // One sum tests three numbers, as a NaN or infinity among them carries through to the
        // result.
        if (!std::isfinite(g.step[0] + g.step[1] + g.step[2]) || !std::isfinite(p[0] + p[1] + p[2]))
            quit(number_place("$pointval", file, line) +
                 ": the grid reaches beyond the finite numbers (its origin, ranges and point counts)");
    }
    // A lattice grid its printout cannot show is refused, naming the value; a point list is not shown by
    // its coordinates.
    if (g.kind > 0) {
        const number_domain& shown = plot_grid_shown.accepted();
        const auto judge = [&](double v, const std::string& what) {
            if (!shown.holds(v))
                quit(number_place("$pointval", file, line) + ": the grid's " + what + " " + value_text(v) +
                     " (bohr) is outside " + shown.text(what) + ", what the printout of the grid shows");
        };
        const char* axis[3] = {"x", "y", "z"};
        for (std::size_t k = 0; k < 3; ++k)
            judge(g.origin[k], std::string("origin ") + axis[k]);
        // The start, step and end of each direction are the same three numbers show_plot_grid puts
        // in its table, with the end formed by the same expression.
        for (int i = 0; i < g.kind; ++i) {
            const std::size_t k = std::size_t(i);
            const std::string d = "grid" + std::to_string(i + 1);
            judge(g.start[k], d + " start");
            judge(g.step[k], d + " step");
            judge(g.start[k] + double(g.n[k] - 1) * g.step[k], d + " end");
        }
    }
    // The walk keeps a table entry per line of the grid and the points of the lines in flight; a grid
    // beyond the machine stops here, before any of it is allocated (its point count may not even fit an
    // integer).
    const double lines = double(g.n[1]) * double(g.n[2]), per_line = double(g.n[0]) * 3 * sizeof(double);
    // Formed in doubles, the estimate cannot wrap around. For 1000*1000*1000 points and 8-byte
    // pointers it is 8 MB for the lines plus 24 kB for the points of one line.
    require_memory("$pointval: a grid of " + std::to_string(g.n[0]) + "*" + std::to_string(g.n[1]) + "*" +
                       std::to_string(g.n[2]) + " points",
                   lines * sizeof(void*) + per_line);
    return g;
}

void show_plot_grid(const plot_grid& g, std::ostream& out) {
    // A point list has no vectors or ranges worth showing, so its count is enough.
    if (g.kind == 0) {
        out << fstr("(' calculation at ',I6,' points'/)", g.n[0]);
        return;
    }
    if (g.kind == 1) out << fstr("(' calculation at a line of',I5,' points')", g.n[0]);
    if (g.kind == 2) out << fstr("(' calculation at a plane of',I5,'*',I5,' points')", g.n[0], g.n[1]);
    if (g.kind == 3)
        out << fstr("(' calculation at a grid of',I5,'*',I5,'*',I5,' points')", g.n[0], g.n[1], g.n[2]);
    out << "\n" << fstr("(' origin at    ',3F15.5)", g.origin[0], g.origin[1], g.origin[2]) << "\n";
    out << lstr("normalised grid vectors:") << std::string(24, ' ') << "x              y              z\n";
    // Only the directions the grid has are listed; the collapsed ones would show a zero range.
    for (int i = 0; i < g.kind; ++i)
        out << fstr("(2X,I1,'. vector: ',3F15.5)", i + 1, g.vectors[std::size_t(3 * i)],
                    g.vectors[std::size_t(3 * i + 1)], g.vectors[std::size_t(3 * i + 2)]);
    out << "\n" << std::string(21, ' ') << "minimum       increment       maximum\n";
    for (int i = 0; i < g.kind; ++i) {
        const std::size_t k = std::size_t(i);
        // The maximum is the last point really used, worked out from start, step and count, and
        // not the end that was typed. With one point it equals the minimum.
        out << fstr("(2X,I1,'. vector: ',3F15.5)", i + 1, g.start[k], g.step[k],
                    g.start[k] + double(g.n[k] - 1) * g.step[k]);
    }
    out << "\n";
}

} // namespace qx
