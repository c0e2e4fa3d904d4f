#include "cifconv/crystal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <queue>
#include <set>
#include <string_view>

#include "utilib/constants.hpp"
#include "utilib/fortran_format.hpp"

namespace qx::cifconv {

namespace {

constexpr double degree = std::numbers::pi / 180;

vec3 add(const vec3& u, const vec3& v) {
    return {u[0] + v[0], u[1] + v[1], u[2] + v[2]};
}
vec3 scaled(double s, const vec3& v) {
    return {s * v[0], s * v[1], s * v[2]};
}

vec3 cell_centre(const lattice& cell) {
    return scaled(0.5, add(add(cell.a, cell.b), cell.c));
}

// The 125 lattice translations with members -2..2: the origin first, then the others with i outermost.
std::vector<vec3> translation_table(const lattice& cell) {
    std::vector<vec3> table{{0.0, 0.0, 0.0}};
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k)
                if (i != 0 || j != 0 || k != 0)
                    table.push_back(add(add(scaled(i, cell.a), scaled(j, cell.b)), scaled(k, cell.c)));
    return table;
}

std::string trimmed(const std::string& symbol) {
    return symbol.substr(0, symbol.find_last_not_of(' ') + 1);
}

vec3 cross(const vec3& u, const vec3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double norm(const vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Distances between the lattice planes normal to each axis: two points whose fractional coordinate r
// differs by t (up to whole cells) are at least |t| times spacing r apart, whichever images are taken.
vec3 plane_spacings(const lattice& cell) {
    const vec3 bc = cross(cell.b, cell.c), ca = cross(cell.c, cell.a), ab = cross(cell.a, cell.b);
    const double volume = std::abs(cell.a[0] * bc[0] + cell.a[1] * bc[1] + cell.a[2] * bc[2]);
    return {volume / norm(bc), volume / norm(ca), volume / norm(ab)};
}

// A lower bound of the distance between any lattice images of two points given in fractional coordinates.
double image_distance_bound(const vec3& f, const vec3& g, const vec3& spacing) {
    double bound = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double t = f[r] - g[r];
        bound = std::max(bound, std::abs(t - std::round(t)) * spacing[r]);
    }
    return bound;
}

// Fractional coordinates are binned on a grid over the unit cell so that the neighbours of a point are
// found among a few bins instead of among all atoms. The bins per axis follow the wanted bin edge (in
// Angstrom, measured between lattice planes), and their total stays in proportion to the atom count.
struct cell_grid {
    std::array<long, 3> bins{1, 1, 1};
    std::vector<long> head;           // first atom of each bin, -1 when empty
    std::vector<long> next, previous; // doubly linked, so that atoms can leave the grid
    std::vector<long> bin_of;

    cell_grid(const vec3& spacing, double edge, std::size_t atoms) {
        for (int r = 0; r < 3; ++r)
            bins[r] = std::max(1L, static_cast<long>(std::min(spacing[r] / edge, 1e6)));
        const double most = 2.0 * static_cast<double>(atoms) + 64.0;
        while (double(bins[0]) * double(bins[1]) * double(bins[2]) > most) {
            const int r = int(std::max_element(bins.begin(), bins.end()) - bins.begin());
            bins[r] = std::max(1L, bins[r] / 2);
        }
        head.assign(static_cast<std::size_t>(bins[0] * bins[1] * bins[2]), -1);
        next.assign(atoms, -1);
        previous.assign(atoms, -1);
        bin_of.assign(atoms, -1);
    }
    long bin_index(long i, long j, long k) const { return (i * bins[1] + j) * bins[2] + k; }
    // Bin along axis r of a fractional coordinate in [0, 1]; 1 itself goes to the last bin.
    long axis_bin(double f, int r) const {
        return std::clamp(static_cast<long>(std::floor(f * double(bins[r]))), 0L, bins[r] - 1);
    }
    void insert(std::size_t atom, const vec3& f) {
        const long b = bin_index(axis_bin(f[0], 0), axis_bin(f[1], 1), axis_bin(f[2], 2));
        bin_of[atom] = b;
        previous[atom] = -1;
        next[atom] = head[b];
        if (head[b] >= 0) previous[head[b]] = long(atom);
        head[b] = long(atom);
    }
    void erase(std::size_t atom) {
        const long b = bin_of[atom];
        if (previous[atom] >= 0)
            next[previous[atom]] = next[atom];
        else
            head[b] = next[atom];
        if (next[atom] >= 0) previous[next[atom]] = previous[atom];
    }
};

long floor_div(long a, long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Index in the translation table of the lattice translation (i, j, k), each from -2 to 2.
std::size_t translation_index(int i, int j, int k) {
    const int flat = (i + 2) * 25 + (j + 2) * 5 + (k + 2);
    if (flat == 62) return 0; // the origin comes first
    return std::size_t(flat < 62 ? flat + 1 : flat);
}

std::array<int, 3> translation_of(std::size_t index) {
    if (index == 0) return {0, 0, 0};
    const int flat = int(index) <= 62 ? int(index) - 1 : int(index);
    return {flat / 25 - 2, (flat / 5) % 5 - 2, flat % 5 - 2};
}

// An image found in the fill: its lattice translation, operation and site (the order in which the cell
// is filled) and its fractional coordinates.
struct fill_image {
    std::array<int, 3> t;
    std::size_t op, site;
    vec3 f;
};

// The first kept image within the duplicate tolerance of f (nearest periodic copy), or -1.
long duplicate_of(const vec3& f, const std::vector<expanded_atom>& kept, const cell_grid& grid,
                  const lattice& cell, const vec3& spacing) {
    const double tol2 = duplicate_tolerance * duplicate_tolerance;
    std::array<std::vector<long>, 3> near;
    for (int r = 0; r < 3; ++r) {
        const long c = grid.axis_bin(f[r], r), nb = grid.bins[r];
        if (nb <= 3)
            for (long b = 0; b < nb; ++b)
                near[r].push_back(b);
        else
            near[r] = {(c + nb - 1) % nb, c, (c + 1) % nb};
    }
    long found = -1;
    for (long i : near[0])
        for (long j : near[1])
            for (long k : near[2])
                for (long g = grid.head[grid.bin_index(i, j, k)]; g >= 0; g = grid.next[g]) {
                    const vec3& h = kept[g].r;
                    if (found >= 0 && g > found) continue;
                    if (image_distance_bound(f, h, spacing) >= duplicate_tolerance) continue;
                    vec3 d;
                    for (int r = 0; r < 3; ++r)
                        d[r] = f[r] - h[r] - std::round(f[r] - h[r]);
                    // In an oblique cell the nearest copy need not be the one of the rounded difference.
                    bool close = false;
                    for (int a = -1; a <= 1 && !close; ++a)
                        for (int b = -1; b <= 1 && !close; ++b)
                            for (int c = -1; c <= 1 && !close; ++c) {
                                vec3 x = to_cartesian(cell, {d[0] + a, d[1] + b, d[2] + c});
                                close = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] < tol2;
                            }
                    if (close) found = g;
                }
    return found;
}

struct best_link {
    double value = 1e30;
    std::size_t placed = 0;      // the placed atom it joins
    std::size_t translation = 0; // entry of the translation table
};

// Of two links of one unplaced atom, the one the growth takes: the lower value, then the placed atom
// first in the list, then the translation first in the table.
bool better(const best_link& a, const best_link& b) {
    if (a.value != b.value) return a.value < b.value;
    if (a.placed != b.placed) return a.placed < b.placed;
    return a.translation < b.translation;
}

// A cell whose volume is below this fraction of a*b*c is flat: every image falls on one plane and
// sites merge that are far apart in the crystal. The fraction depends on the angles alone; rounding
// leaves about 1e-8 of it for an exactly flat set such as 120, 120, 120, and the thinnest real cells lie
// orders of magnitude above the bound.
constexpr double least_volume_fraction = 1e-6;

// "_cell_angle_gamma 180 (line 9)": a parameter and where it was read.
std::string named_parameter(const crystal_input& in, std::size_t t) {
    const double values[6] = {in.a, in.b, in.c, in.alpha, in.beta, in.gamma};
    char value[32];
    std::snprintf(value, sizeof value, "%.10g", values[t]);
    std::string text = std::string(cell_parameter_names[t]) + " " + value;
    if (in.cell_lines[t] > 0) text += " (line " + std::to_string(in.cell_lines[t]) + ")";
    return text;
}

// What the $cell line of control cannot hold: the parameter, the field and the range it takes back.
[[noreturn]] void refuse_cell_line(const crystal_input& in, std::size_t t) {
    const quantity& q = t < 3 ? cell_length_bohr : cell_angle;
    throw cif_stop("Error: the $cell line of control cannot hold " + named_parameter(in, t) + " (" +
                   std::string(q.descriptor) + (t < 3 ? " in bohr: " : " in degrees: ") +
                   q.accepted().text(q.name) + ")");
}

[[noreturn]] void refuse_cell(const std::string& why) {
    throw cif_stop("Error: the cell parameters do not describe a cell: " + why);
}

} // namespace

lattice lattice_vectors(const crystal_input& in) {
    const double values[6] = {in.a, in.b, in.c, in.alpha, in.beta, in.gamma};
    for (std::size_t t = 0; t < 3; ++t)
        if (!(values[t] > 0.0)) refuse_cell(named_parameter(in, t) + " is no length");
    // An angle is judged once, by what the $cell line writes and takes back; outside the domain it is no
    // angle of a cell, inside it one the field cannot hold, which is said after the volume, so that a flat
    // cell is named as such (0.0001 degrees, or 179.9995, written 180.000).
    std::size_t unheld_angle = 0;
    for (std::size_t t = 3; t < 6; ++t) {
        if (cell_angle.writable(values[t])) continue;
        if (!cell_angle.domain.holds(values[t])) refuse_cell(named_parameter(in, t) + " is no angle of a cell");
        if (unheld_angle == 0) unheld_angle = t;
    }
    const std::string angles =
        named_parameter(in, 3) + ", " + named_parameter(in, 4) + " and " + named_parameter(in, 5);
    const double ca = std::cos(in.alpha * degree), cb = std::cos(in.beta * degree);
    const double cg = std::cos(in.gamma * degree), sg = std::sin(in.gamma * degree);
    // The square of the volume over a*b*c, from the angles alone; rounding leaves an exactly flat set on
    // either side of zero.
    const double w = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (std::abs(w) < least_volume_fraction * least_volume_fraction)
        refuse_cell("the angles " + angles + " give a cell of no volume");
    if (!(w > 0.0)) refuse_cell("no cell has the angles " + angles);
    lattice cell;
    cell.a = {in.a, 0.0, 0.0};
    cell.b = {in.b * cg, in.b * sg, 0.0};
    const double cx = in.c * cb, cy = in.c * (ca - cb * cg) / sg;
    const double cz2 = in.c * in.c - cx * cx - cy * cy;
    cell.c = {cx, cy, std::sqrt(cz2)};
    // A length near the largest double overflows above (c*c of 1e160 is infinite, and cz2 NaN), and an
    // infinite lattice vector gives the atoms infinite or NaN coordinates; c*c of 1e-170 is zero.
    bool finite = cz2 > 0.0;
    for (const vec3* v : {&cell.a, &cell.b, &cell.c})
        for (double x : *v)
            finite = finite && std::isfinite(x);
    if (!finite)
        refuse_cell("the lengths " + named_parameter(in, 0) + ", " + named_parameter(in, 1) + " and " +
                    named_parameter(in, 2) + " are out of the range of double precision");
    // What the $cell line of control takes back: lengths below 2.6e-11 Angstrom are written as zero,
    // those from 529177.2 Angstrom on as asterisks.
    for (std::size_t t = 0; t < 3; ++t)
        if (!cell_length_bohr.writable(values[t] / bohr_angstrom)) refuse_cell_line(in, t);
    if (unheld_angle != 0) refuse_cell_line(in, unheld_angle);
    return cell;
}

vec3 to_cartesian(const lattice& cell, const vec3& f) {
    return add(add(scaled(f[0], cell.a), scaled(f[1], cell.b)), scaled(f[2], cell.c));
}

std::vector<expanded_atom> fill_cell(const crystal_input& in, const lattice& cell,
                                     std::vector<std::string>* warnings) {
    // Sites are first brought into the cell, so that a coordinate such as 3.6 is its image 0.6 and no
    // site falls outside the reach of the translations.
    std::vector<atom_site> sites = in.sites;
    for (atom_site& s : sites)
        for (double* x : {&s.x, &s.y, &s.z})
            *x -= std::floor(*x);

    // Each operation maps a site to one image inside the cell per axis (two where it lands exactly on a
    // face). Only the translations that can bring it inside are tried, with the very sum and test of
    // the full search, and the images are then taken in the order of that search: translation,
    // operation, site.
    std::vector<fill_image> images;
    for (std::size_t o = 0; o < in.operations.size(); ++o) {
        const symmetry_operation& op = in.operations[o];
        for (std::size_t i = 0; i < sites.size(); ++i) {
            const atom_site& s = sites[i];
            std::array<std::vector<std::pair<int, double>>, 3> axis;
            for (int r = 0; r < 3; ++r) {
                const auto& m = op.m[r];
                const double moved = m[0] * s.x + m[1] * s.y + m[2] * s.z;
                const double guess = -std::floor(moved + m[3] + 1e-9);
                if (!(std::abs(guess) < 1e6)) continue;
                for (int t = int(guess) - 1; t <= int(guess) + 1; ++t) {
                    const double f = double(t) + 1e-9 + moved + m[3];
                    if (std::abs(f - 0.5) <= 0.5) axis[r].push_back({t, f});
                }
            }
            for (const auto& [tx, fx] : axis[0])
                for (const auto& [ty, fy] : axis[1])
                    for (const auto& [tz, fz] : axis[2])
                        images.push_back({{tx, ty, tz}, o, i, {fx, fy, fz}});
        }
    }
    std::sort(images.begin(), images.end(), [](const fill_image& a, const fill_image& b) {
        if (a.t != b.t) return a.t < b.t;
        if (a.op != b.op) return a.op < b.op;
        return a.site < b.site;
    });

    const vec3 spacing = plane_spacings(cell);
    cell_grid grid(spacing, duplicate_tolerance, images.size());
    std::vector<expanded_atom> kept;
    std::vector<std::size_t> kept_site;
    std::set<std::pair<std::size_t, std::size_t>> reported;
    for (const fill_image& im : images) {
        const long twin = duplicate_of(im.f, kept, grid, cell, spacing);
        if (twin >= 0) {
            // A second species on an occupied position (a shared, partly occupied site) is dropped.
            const atom_site& first = sites[kept_site[twin]];
            const atom_site& dropped = sites[im.site];
            if (warnings && first.symbol != dropped.symbol &&
                reported.insert({kept_site[twin], im.site}).second)
                warnings->push_back("WARNING: sites " + first.label + " (" + trimmed(first.symbol) +
                                    ") and " + dropped.label + " (" + trimmed(dropped.symbol) +
                                    ") share one position; only " + first.label + " is kept there, " +
                                    trimmed(dropped.symbol) + " is dropped");
            continue;
        }
        grid.insert(kept.size(), im.f);
        kept.push_back({in.sites[im.site].symbol, in.sites[im.site].radius, im.f});
        kept_site.push_back(im.site);
    }
    return kept;
}

std::vector<expanded_atom> whole_molecules(std::vector<expanded_atom> atoms, const lattice& cell) {
    const std::size_t n = atoms.size();
    if (n == 0) return atoms;
    std::vector<vec3> fractional(n);
    for (std::size_t i = 0; i < n; ++i)
        fractional[i] = atoms[i].r;
    for (expanded_atom& at : atoms)
        at.r = to_cartesian(cell, at.r);
    const vec3 spacing = plane_spacings(cell);
    const vec3 centre = cell_centre(cell);
    const std::vector<vec3> shift = translation_table(cell);

    std::size_t start = 0;
    double nearest = 1e30;
    for (std::size_t i = 0; i < n; ++i) {
        double d2 = 0.0;
        for (int r = 0; r < 3; ++r)
            d2 += (atoms[i].r[r] - centre[r]) * (atoms[i].r[r] - centre[r]);
        if (d2 < nearest) nearest = d2, start = i;
    }

    // Each step joins the unplaced atom U at the image nearest to a placed atom P, in units of the two
    // radii with 0.1 added for an image from another cell, the first (P, U, image) in list order winning
    // a tie. Placed atoms never move again, so each unplaced atom keeps its best link to the placed ones,
    // updated as atoms are placed, and a heap yields the best of all. Only images within `reach` of the
    // placed atom are looked at: any other link is worth more than reach / (largest sum of two radii),
    // so a best link below that is the best of all links; when none is, the reach is doubled and the
    // links are made again. Once the reach spans every translation, nothing is left out.
    double largest_radius = 0.0;
    for (const expanded_atom& at : atoms)
        largest_radius = std::max(largest_radius, at.radius);
    const double widest_pair = 2.0 * largest_radius;
    double reach = 1.5 * widest_pair;
    auto reach_is_complete = [&] {
        return reach / spacing[0] > 5.5 && reach / spacing[1] > 5.5 && reach / spacing[2] > 5.5;
    };

    cell_grid grid(spacing, 0.5 * reach, n);
    for (std::size_t u = 0; u < n; ++u)
        grid.insert(u, fractional[u]);

    std::vector<bool> placed(n, false);
    std::vector<std::array<int, 3>> moved_by(n, {0, 0, 0});
    std::vector<best_link> best(n);
    struct entry {
        best_link link;
        std::size_t atom;
    };
    auto later = [](const entry& a, const entry& b) {
        if (a.link.value != b.link.value) return a.link.value > b.link.value;
        if (a.link.placed != b.link.placed) return a.link.placed > b.link.placed;
        return a.atom > b.atom;
    };
    std::priority_queue<entry, std::vector<entry>, decltype(later)> heap(later);
    std::vector<std::size_t> order;
    order.reserve(n);

    // Offers every unplaced atom the images of it near the placed atom p.
    auto link_from = [&](std::size_t p) {
        const vec3& xp = atoms[p].r;
        std::array<long, 3> low, high;
        for (int r = 0; r < 3; ++r) {
            const double centre_r = fractional[p][r] + moved_by[p][r], half = reach / spacing[r];
            const long nb = grid.bins[r];
            // The bin range is clamped to the five cells of the translations while it is still a double:
            // beyond them lies no image, and a bin number beyond a long has no conversion
            // (WholeMolecules.EndsForCellsOfAnyAspect, a = 1e20 and 1e25 Angstrom beside 7 and 8).
            low[r] = static_cast<long>(std::max(double(-2 * nb), std::floor((centre_r - half) * double(nb)) - 1.0));
            high[r] = static_cast<long>(std::min(double(3 * nb - 1), std::floor((centre_r + half) * double(nb)) + 1.0));
        }
        for (long bi = low[0]; bi <= high[0]; ++bi)
            for (long bj = low[1]; bj <= high[1]; ++bj)
                for (long bk = low[2]; bk <= high[2]; ++bk) {
                    const long ci = bi - floor_div(bi, grid.bins[0]) * grid.bins[0];
                    const long cj = bj - floor_div(bj, grid.bins[1]) * grid.bins[1];
                    const long ck = bk - floor_div(bk, grid.bins[2]) * grid.bins[2];
                    const std::size_t k =
                        translation_index(int(floor_div(bi, grid.bins[0])), int(floor_div(bj, grid.bins[1])),
                                          int(floor_div(bk, grid.bins[2])));
                    for (long u = grid.head[grid.bin_index(ci, cj, ck)]; u >= 0; u = grid.next[u]) {
                        const vec3& xu = atoms[u].r;
                        const double radii = atoms[p].radius + atoms[u].radius;
                        const double dx = xp[0] - (xu[0] + shift[k][0]);
                        const double dy = xp[1] - (xu[1] + shift[k][1]);
                        const double dz = xp[2] - (xu[2] + shift[k][2]);
                        double value = std::sqrt(dx * dx + dy * dy + dz * dz) / radii;
                        if (k != 0) value += 0.1;
                        const best_link link{value, p, k};
                        if (better(link, best[u])) {
                            best[u] = link;
                            heap.push({link, std::size_t(u)});
                        }
                    }
                }
    };
    auto place = [&](std::size_t p) {
        placed[p] = true;
        grid.erase(p);
        order.push_back(p);
        link_from(p);
    };
    place(start);
    while (order.size() < n) {
        while (!heap.empty()) {
            const entry& top = heap.top();
            const best_link& now = best[top.atom];
            if (placed[top.atom] || top.link.value != now.value || top.link.placed != now.placed ||
                top.link.translation != now.translation)
                heap.pop();
            else
                break;
        }
        if (heap.empty() || (!reach_is_complete() && !(heap.top().link.value < reach / widest_pair))) {
            reach *= 2.0;
            heap = decltype(heap)(later);
            for (std::size_t u = 0; u < n; ++u)
                if (!placed[u]) best[u] = best_link{};
            for (std::size_t p : order)
                link_from(p);
            continue;
        }
        const std::size_t chosen = heap.top().atom;
        heap.pop();
        const std::size_t k = best[chosen].translation;
        atoms[chosen].r = add(atoms[chosen].r, shift[k]);
        moved_by[chosen] = translation_of(k);
        place(chosen);
    }

    vec3 mean{0.0, 0.0, 0.0};
    for (const expanded_atom& at : atoms)
        mean = add(mean, at.r);
    mean = scaled(1.0 / double(n), mean);
    const vec3 move = {centre[0] - mean[0], centre[1] - mean[1], centre[2] - mean[2]};
    std::vector<expanded_atom> result;
    result.reserve(n);
    for (std::size_t i : order) {
        result.push_back(atoms[i]);
        result.back().r = add(result.back().r, move);
    }
    return result;
}

std::string control_text(const crystal_input& in) {
    std::string text = "$symmetry c1\n$coord file=coord\n$periodic    3\n$cell\n";
    for (double length : {in.a, in.b, in.c})
        cell_length_bohr.write_to(text, length / bohr_angstrom, "control");
    for (double angle : {in.alpha, in.beta, in.gamma})
        cell_angle.write_to(text, angle, "control");
    return text + "\n";
}

std::string coord_text(const std::vector<expanded_atom>& atoms) {
    std::string text = "$coord\n";
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const expanded_atom& at = atoms[i];
        for (double x : at.r) {
            if (!coord_position.writable(x / bohr_angstrom)) {
                char value[32];
                std::snprintf(value, sizeof value, "%.10g", x / bohr_angstrom);
                throw cif_stop("Error: the cell is too large for coord: atom " + std::to_string(i + 1) + " (" +
                               trimmed(at.symbol) + ") lies at " + value + " bohr, beyond its field " +
                               std::string(coord_position.descriptor) + " (" +
                               coord_position.accepted().text(coord_position.name) + ")");
            }
            coord_position.write_to(text, x / bohr_angstrom, "coord");
            text += "  ";
        }
        text += "      " + at.symbol + "\n";
    }
    return text + "$end\n";
}

} // namespace qx::cifconv
