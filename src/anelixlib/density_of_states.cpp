#include "anelixlib/density_of_states.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "anelixlib/listed_numbers.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

// The broadening constants sqrt(ln 2 / pi), ln 2 and the default width are single-precision values.
constexpr double gauss_norm = double(0.469719f);
constexpr double ln2 = double(0.693147f);
constexpr double default_width = double(0.01f);

// The text after keyword and one separator character, or nothing when the keyword is absent.
bool after(const std::string& text, std::string_view key, std::string& rest) {
    const auto p = text.find(key);
    if (p == std::string::npos) return false;
    const auto from = p + key.size() + 1;
    rest = from < text.size() ? text.substr(from) : std::string();
    return true;
}

} // namespace

dos_grid dosdef(const pop_orbitals& orb, const std::string& option_text, const std::vector<i64>& selection) {
    dos_grid g;
    g.nsets = orb.nspin;
    double emax = -1.0e10, emin = 1.0e10;
    for (i64 s = 0; s < orb.nspin; ++s)
        for (i64 k = 0; k < orb.nmo; ++k) {
            if (z(s * orb.nmo + k) >= selection.size() || selection[z(s * orb.nmo + k)] != 1) continue;
            const double e = s == 0 ? orb.energy_alpha[z(k)] : orb.energy_beta[z(k)];
            emax = std::max(emax, e);
            if (e > -100.0) emin = std::min(emin, e);
        }
    // The Gaussian needs w, 1/w and 1/w^2 as normal numbers, and the grid its ends and their distance as
    // finite ones; an orbital energy lies far inside these bounds.
    const std::string where = number_place("$pop", "control", option_text);
    const number_domain width = number_domain::finite().narrowed_to_at_least(1.0e-150).at_most(1.0e150);
    const number_domain energy = number_domain::finite().narrowed_to_at_least(-1.0e150).at_most(1.0e150);
    // each point holds five values per spin set and a line of 78 characters in the file text
    const double bytes_per_point = 40.0 * double(g.nsets) + 80.0;
    double w = default_width;
    std::string rest;
    if (after(option_text, "width", rest)) {
        if (lread(rest, fref::at(w, width, "width", where)) != iostat_ok) quit(where + ": cannot read the width");
    }
    emax += 3 * w;
    emin -= 3 * w;
    if (after(option_text, "range", rest)) {
        if (!read_listed<double, 2>(rest, {&emin, &emax}, {{{"range", energy}, {"range", energy}}}, where))
            quit(where + ": cannot read the range");
    }
    if (after(option_text, "points", rest)) {
        if (lread(rest, fref::at(g.npoints, number_domain::count(1).costing(bytes_per_point), "points", where)) !=
            iostat_ok)
            quit(where + ": cannot read the number of points");
    } else {
        // ten points per width over the range: a narrow width over a wide range asks for a grid whose size
        // is known only here
        const double n = emax > emin ? 10 * std::trunc((emax - emin) / w) : 0.0;
        char count[32];
        std::snprintf(count, sizeof count, "%.0f", n);
        require_memory(where + ": a grid of " + std::string(count) + " points (ten per width)", n * bytes_per_point);
        g.npoints = i64(n);
    }
    g.emin = emin;
    g.step = g.npoints > 0 ? (emax - emin) / double(g.npoints) : 0.0;
    g.a = gauss_norm / w;
    g.b = -ln2 / (w * w);
    // A range given high to low makes the step negative and with it the half window: no point then lies
    // within reach of an orbital, rather than the one point its energy falls on.
    g.half_window = g.step != 0.0 ? i64(std::clamp(std::trunc(3 * w / g.step), -9.0e15, 9.0e15)) : 0;
    g.dos.assign(z(5 * g.npoints * g.nsets), 0.0);
    return g;
}

void dossum(dos_grid& g, const pop_layout& lay, const std::vector<double>& block,
            const std::vector<i64>& atom_selection, double e, i64 s) {
    if (g.npoints <= 0 || g.step == 0.0) return;
    double wt[5] = {0, 0, 0, 0, 0};
    for (i64 a = 1; a <= lay.natoms; ++a) {
        if (!atom_selection.empty() && atom_selection[z(a - 1)] != 1) continue;
        for (i64 L = 1; L <= lay.nl[z(a - 1)]; ++L)
            for (i64 c = 0; c < lay.components(L); ++c) {
                const double p = block[z(lay.offset[z(a - 1)] + lay.l_offset(L) + c)];
                wt[0] += p;
                if (L <= 4) wt[L] += p;
            }
    }
    // the window in floating point: an orbital far off a fine grid lies beyond any integer
    const double h = std::trunc((e - g.emin) / g.step), hw = double(g.half_window);
    const double lo = std::max(1.0, h - hw), hi = std::min(h + hw, double(g.npoints));
    if (!(lo <= hi)) return;
    for (i64 k = i64(lo); k <= i64(hi); ++k) {
        const double x = g.emin + double(k) * g.step - e;
        const double G = g.a * std::exp(g.b * x * x);
        for (int v = 0; v < 5; ++v)
            g.dos[z(5 * ((s - 1) * g.npoints + k - 1) + v)] += G * wt[v];
    }
}

void doswrt(const dos_grid& g, const std::string& option_text) {
    std::string header = option_text.empty() ? std::string("#") : option_text;
    header[0] = '#';
    while (!header.empty() && header.back() == ' ')
        header.pop_back();
    const auto write = [&](const char* name, auto value) {
        std::ostringstream f; // replaced whole: a failure half-way leaves the old file
        f << header << '\n' << "#     energy       total           s           p           d\n";
        for (i64 k = 1; k <= g.npoints; ++k) {
            double v[5];
            for (int j = 0; j < 5; ++j)
                v[j] = value(k, j);
            f << fstr("(6f13.5)", g.emin + double(k) * g.step, v[0], v[1], v[2], v[3], v[4]);
        }
        replace_file_or_stop(name, f.str(), "dos");
    };
    const auto at = [&](i64 s, i64 k, int j) { return g.dos[z(5 * ((s - 1) * g.npoints + k - 1) + j)]; };
    if (g.nsets == 1) {
        write("dos", [&](i64 k, int j) { return at(1, k, j); });
        return;
    }
    write("dos_alpha", [&](i64 k, int j) { return at(1, k, j); });
    write("dos_beta", [&](i64 k, int j) { return at(2, k, j); });
    write("dos_a+b", [&](i64 k, int j) { return at(1, k, j) + at(2, k, j); });
    write("dos_a-b", [&](i64 k, int j) { return at(1, k, j) - at(2, k, j); });
}

} // namespace qx
