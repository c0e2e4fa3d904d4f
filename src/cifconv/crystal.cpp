#include "cifconv/crystal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "utilib/constants.hpp"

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

bool is_duplicate(const vec3& f, const std::vector<expanded_atom>& kept, const lattice& cell,
                  const vec3& spacing) {
    const double tol2 = duplicate_tolerance * duplicate_tolerance;
    for (const expanded_atom& g : kept) {
        if (image_distance_bound(f, g.r, spacing) >= duplicate_tolerance) continue;
        vec3 d;
        for (int r = 0; r < 3; ++r)
            d[r] = f[r] - g.r[r] - std::round(f[r] - g.r[r]);
        // In an oblique cell the nearest copy need not be the one of the rounded difference.
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = -1; k <= 1; ++k) {
                    vec3 x = to_cartesian(cell, {d[0] + i, d[1] + j, d[2] + k});
                    if (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] < tol2) return true;
                }
    }
    return false;
}

struct best_link {
    double value = 1e30;
    std::size_t placed = 0;      // the placed atom it joins
    std::size_t translation = 0; // entry of the translation table
};

bool write_file(const std::filesystem::path& name, const std::string& text) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
    std::FILE* f = std::fopen(name.c_str(), "wx");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

} // namespace

lattice lattice_vectors(const crystal_input& in) {
    const bool angles_ok = in.alpha > 0.0 && in.alpha < 180.0 && in.beta > 0.0 && in.beta < 180.0 &&
                           in.gamma > 0.0 && in.gamma < 180.0;
    if (!(in.a > 0.0 && in.b > 0.0 && in.c > 0.0) || !angles_ok)
        throw cif_stop("Error: the cell parameters do not describe a cell");
    const double ca = std::cos(in.alpha * degree), cb = std::cos(in.beta * degree);
    const double cg = std::cos(in.gamma * degree), sg = std::sin(in.gamma * degree);
    lattice cell;
    cell.a = {in.a, 0.0, 0.0};
    cell.b = {in.b * cg, in.b * sg, 0.0};
    const double cx = in.c * cb, cy = in.c * (ca - cb * cg) / sg;
    const double cz2 = in.c * in.c - cx * cx - cy * cy;
    if (!(cz2 > 0.0)) throw cif_stop("Error: the cell parameters do not describe a cell");
    cell.c = {cx, cy, std::sqrt(cz2)};
    return cell;
}

vec3 to_cartesian(const lattice& cell, const vec3& f) {
    return add(add(scaled(f[0], cell.a), scaled(f[1], cell.b)), scaled(f[2], cell.c));
}

std::vector<expanded_atom> fill_cell(const crystal_input& in, const lattice& cell) {
    std::vector<expanded_atom> kept;
    const vec3 spacing = plane_spacings(cell);
    for (int tx = -2; tx <= 2; ++tx)
        for (int ty = -2; ty <= 2; ++ty)
            for (int tz = -2; tz <= 2; ++tz) {
                const double t[3] = {double(tx), double(ty), double(tz)};
                for (const symmetry_operation& op : in.operations)
                    for (const atom_site& s : in.sites) {
                        vec3 f;
                        bool inside = true;
                        for (int r = 0; r < 3; ++r) {
                            const auto& m = op.m[r];
                            f[r] = t[r] + 1e-9 + (m[0] * s.x + m[1] * s.y + m[2] * s.z) + m[3];
                            inside = inside && std::abs(f[r] - 0.5) <= 0.5;
                        }
                        if (!inside || is_duplicate(f, kept, cell, spacing)) continue;
                        kept.push_back({s.symbol, s.radius, f});
                    }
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

    // Each step joins the unplaced atom U at the image nearest to a placed atom P, the first (P, U, image)
    // in list order winning a tie. Placed atoms never move, so the best link of every unplaced atom is
    // kept up to date as atoms are placed instead of searching all pairs again at every step.
    std::vector<bool> placed(n, false);
    std::vector<best_link> best(n);
    std::vector<std::size_t> order;
    order.reserve(n);
    auto place = [&](std::size_t p) {
        placed[p] = true;
        order.push_back(p);
        const vec3& xp = atoms[p].r;
        for (std::size_t u = 0; u < n; ++u) {
            if (placed[u]) continue;
            const vec3& xu = atoms[u].r;
            const double radii = atoms[p].radius + atoms[u].radius;
            // No image of U can come closer to P than the bound: skip pairs that cannot beat U's best link
            // (the margin covers the rounding of the bound).
            if (image_distance_bound(fractional[p], fractional[u], spacing) / radii > best[u].value + 1e-9)
                continue;
            best_link link;
            for (std::size_t k = 0; k < shift.size(); ++k) {
                const double dx = xp[0] - (xu[0] + shift[k][0]);
                const double dy = xp[1] - (xu[1] + shift[k][1]);
                const double dz = xp[2] - (xu[2] + shift[k][2]);
                double value = std::sqrt(dx * dx + dy * dy + dz * dz) / radii;
                if (k != 0) value += 0.1;
                if (value < link.value) link = {value, p, k};
            }
            if (link.value < best[u].value || (link.value == best[u].value && p < best[u].placed))
                best[u] = link;
        }
    };
    place(start);
    for (std::size_t step = 1; step < n; ++step) {
        std::size_t chosen = n;
        for (std::size_t u = 0; u < n; ++u) {
            if (placed[u]) continue;
            if (chosen == n || best[u].value < best[chosen].value ||
                (best[u].value == best[chosen].value && best[u].placed < best[chosen].placed))
                chosen = u;
        }
        atoms[chosen].r = add(atoms[chosen].r, shift[best[chosen].translation]);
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

std::string fixed_field(double value, int width, int decimals) {
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    if (len < 0 || len > width) return std::string(static_cast<std::size_t>(width), '*');
    return buf;
}

std::string control_text(const crystal_input& in) {
    std::string text = "$symmetry c1\n$coord file=coord\n$periodic    3\n$cell\n";
    for (double length : {in.a, in.b, in.c})
        text += fixed_field(length / bohr_angstrom, 17, 10);
    for (double angle : {in.alpha, in.beta, in.gamma})
        text += fixed_field(angle, 9, 3);
    return text + "\n";
}

std::string coord_text(const std::vector<expanded_atom>& atoms) {
    std::string text = "$coord\n";
    for (const expanded_atom& at : atoms) {
        for (double x : at.r)
            text += fixed_field(x / bohr_angstrom, 20, 14) + "  ";
        text += "      " + at.symbol + "\n";
    }
    return text + "$end\n";
}

void write_outputs(const std::filesystem::path& dir, const std::string& control, const std::string& coord) {
    const std::string control_failed = "could not open control for writing ";
    const std::string coord_failed = "could not open coord for writing ";
    const std::string tag = ".cif2coord." + std::to_string(::getpid());
    const std::filesystem::path control_file = dir / "control", coord_file = dir / "coord";
    const std::filesystem::path control_new = dir / (".control" + tag), coord_new = dir / (".coord" + tag);
    const std::filesystem::path control_old = dir / (".control.old" + tag);
    std::error_code ec;
    auto clean = [&] {
        std::filesystem::remove(control_new, ec);
        std::filesystem::remove(coord_new, ec);
        std::filesystem::remove(control_old, ec);
    };

    if (std::filesystem::is_directory(control_file, ec) || !write_file(control_new, control)) {
        clean();
        throw cif_stop(control_failed, control_failed);
    }
    if (std::filesystem::is_directory(coord_file, ec) || !write_file(coord_new, coord)) {
        clean();
        throw cif_stop(coord_failed, coord_failed);
    }
    // Keep the old control until coord is in place, so that the pair is replaced together or not at all.
    const bool had_control = std::filesystem::exists(control_file, ec);
    if (had_control) {
        std::filesystem::create_hard_link(control_file, control_old, ec);
        if (ec) std::filesystem::copy_file(control_file, control_old, ec);
        if (ec) {
            clean();
            throw cif_stop(control_failed, control_failed);
        }
    }
    std::filesystem::rename(control_new, control_file, ec);
    if (ec) {
        clean();
        throw cif_stop(control_failed, control_failed);
    }
    std::filesystem::rename(coord_new, coord_file, ec);
    if (ec) {
        std::error_code ignore;
        if (had_control)
            std::filesystem::rename(control_old, control_file, ignore);
        else
            std::filesystem::remove(control_file, ignore);
        clean();
        throw cif_stop(coord_failed, coord_failed);
    }
    std::filesystem::remove(control_old, ec);
}

} // namespace qx::cifconv
