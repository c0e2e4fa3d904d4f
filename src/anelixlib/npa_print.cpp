// The printed results of the natural population analysis.
#include <cmath>
#include <ostream>

#include "anelixlib/charge_moments.hpp"
#include "anelixlib/npa.hpp"
#include "calculation/calculation.hpp"
#include "utilib/fortran_format.hpp"

namespace qx {

// Prints one density's results in a fixed order and changes nothing in r. natural_population_step
// calls it once per density, having set label and spin_resolved in s just before, so s must be the
// settings that belong to r. A spin density skips the configurations, the occupancies, the summary
// and the moments; it keeps the table of populations per l.
void print_npa(std::ostream& out, const calculation& c, const npa_result& r, const npa_settings& s,
               std::span<const double> density_moments, std::int64_t npc) {
    const npa_basis& b = r.basis;
    const std::int64_t na = b.natoms;
    // Atoms count from 1 and the selection from 0. An empty selection means every atom; otherwise
    // it needs an entry for each of the na atoms, since the index is not checked.
    auto selected = [&](std::int64_t iat) {
        return s.selection.empty() || s.selection[std::size_t(iat - 1)] == 1;
    };
    const bool charge = !s.spin_density();
    out << r.dumps;
    std::int64_t nsel = 0;
    for (std::int64_t iat = 1; iat <= na; ++iat)
        nsel += selected(iat);
    if (nsel != na) {
        fput(out, "(a)", "The following atoms are selected");
        for (std::int64_t iat = 1; iat <= na; ++iat)
            if (selected(iat)) fput(out, "(a,i4)", "iat=", iat);
    }
    if (s.short_output) {
        fput(out, "(a,a)", "Only Natural Electron Configuration ", "and summary should be printed !");
        out << '\n';
    }
    if (charge) {
        out << '\n';
        fput(out, "(a,/,a)", " Nr Atom            Natural Electron Configuration", std::string(50, '-'));
        for (std::int64_t iat = 1; iat <= na; ++iat)
            if (selected(iat)) fput(out, "(a)", r.configuration[std::size_t(iat - 1)]);
    }
    // Four characters for each l: l = 2 starts at 8 and gives "d   ". The eleven letters cover l =
    // 0 to 10.
    static constexpr std::string_view lnames = "s   p   d   f   g   h   i   j   k   l   m   ";
    if (charge && !s.short_output) {
        out << '\n';
        fput(out, "(a,a,/)", "NATURAL POPULATIONS:  Natural atomic", " orbital occupancies");
        fput(out, "(a)", "NAO   Atom  #       Type(AO)   Occupancy");
        fput(out, "(a)", std::string(40, '-'));
    }
    // atom after atom, an empty line before each but the first (also an atom without NAOs, such as a
    // point-charge centre)
    std::size_t k = 0;
    // k is not reset between atoms, so the table must be ordered by atom: a row out of order would
    // stop k there and lose all rows after it. Rows of unselected atoms are passed over but still
    // counted, which keeps the printed NAO number equal to the place in the full table.
    for (std::int64_t iat = 1; iat <= na; ++iat) {
        if (iat > 1 && !s.short_output) out << '\n';
        for (; k < r.table.size() && r.table[k].atom == iat; ++k) {
            const auto& row = r.table[k];
            if (selected(row.atom) && !s.short_output && charge)
                fput(out, "(i5,1x,a2,1x,i4,1x,a,1x,a,1x,f9.5)", std::int64_t(k + 1),
                     r.symbols[std::size_t(row.atom - 1)].substr(0, 2), row.atom,
                     lnames.substr(std::size_t(4 * row.l), 4), row.label, row.occ);
        }
    }
    if (charge) {
        out << '\n';
        fput(out, "(a)", "Summary of Natural Population Analysis:");
        fput(out, "(a)", std::string(38, ' ') + "Natural Population");
        fput(out, "(a)", std::string(17, ' ') + "Natural" + std::string(3, ' ') + std::string(35, '-'));
        fput(out, "(a,a)", "Atom No          Charge       Core        Valence     Rydberg", "     Total");
        const std::string d1 = std::string(15, ' ') + std::string(47, '-'), d2(11, '-');
        fput(out, "(a,a)", d1, d2);
        // These sums cover the selected atoms only, while the lines under "For all atoms:" take
        // their totals from r.
        double sq = 0, sc = 0, sv = 0, sr = 0, sp = 0;
        for (std::int64_t iat = 1; iat <= na; ++iat) {
            if (!selected(iat)) continue;
            const auto a = std::size_t(iat - 1);
            const double p = r.core[a] + r.valence[a] + r.rydberg[a];
            sq += r.charge[a];
            sc += r.core[a];
            sv += r.valence[a];
            sr += r.rydberg[a];
            sp += p;
            fput(out, "(i3,2x,a,1x,f11.5,4(1x,f11.5))", iat, r.symbols[a], r.charge[a], r.core[a],
                 r.valence[a], r.rydberg[a], p);
        }
        fput(out, "(a,a)", d1, d2);
        fput(out, "(1x,a,4x,f11.5,4(1x,f11.5))", "* Total *", sq, sc, sv, sr, sp);
        out << '\n';
        // The reference counts are whole electrons: a population of 9.99998 gives N = 10.
        const std::int64_t N = std::int64_t(std::floor(r.population + 0.5));
        // A core NAO holds two electrons, or one in an alpha or beta density. With one core NAO, N
        // = 10 gives nc = 2 and nv = 8; an alpha density with N = 5 gives 1 and 4.
        const std::int64_t nc = (s.spin_resolved ? 1 : 2) * r.ncore_nao, nv = N - nc;
        // A count of zero, as for a molecule without core NAOs, prints 0 % instead of dividing by
        // zero.
        auto pct = [](double x, std::int64_t d) { return d > 0 ? 100.0 * x / double(d) : 0.0; };
        fput(out, "(a)", "For all atoms:");
        const char* f = "(a,f12.5,a,f8.4,a,i4,a)";
        fput(out, f, "Core                  ", r.core_total, "( ", pct(r.core_total, nc), "% of ", nc, ")");
        fput(out, f, "Valence               ", r.valence_total, "( ", pct(r.valence_total, nv), "% of ", nv,
             ")");
        fput(out, f, "Natural Minimal Basis ", r.nmb_total, "( ", pct(r.nmb_total, N), "% of ", N, ")");
        fput(out, f, "Natural Rydberg Basis ", r.nrb_total, "( ", pct(r.nrb_total, N), "% of ", N, ")");
    }
    out << '\n';
    fput(out, "(a)", " " + std::string(78, '='));
    out << '\n';
    // Padding and cutting to five characters keeps the heading equally wide for any label.
    fput(out, "(3a)", "atomic populations from ", (s.label + "     ").substr(0, 5), " density:");
    fput(out, "(a,a)",
         charge ? "atom          charge    n(s)      n(p)      n(d)"
                : "atom          sum       n(s)      n(p)      n(d)",
         "      n(f)      n(g)");
    for (std::int64_t iat = 1; iat <= na; ++iat) {
        if (!selected(iat)) continue;
        const auto a = std::size_t(iat - 1);
        // For a spin density the first column is the sum of the s to g values printed beside it,
        // not a charge.
        double first = r.charge[a];
        if (!charge) {
            first = 0;
            for (std::int64_t l = 0; l <= 4; ++l)
                first += r.per_l[std::size_t(b.at(iat, l))];
        }
        fput(out, "(i3,1x,a,6(1x,f9.5))", iat, r.symbols[a], first, r.per_l[std::size_t(b.at(iat, 0))],
             r.per_l[std::size_t(b.at(iat, 1))], r.per_l[std::size_t(b.at(iat, 2))],
             r.per_l[std::size_t(b.at(iat, 3))], r.per_l[std::size_t(b.at(iat, 4))]);
    }
    if (charge) {
        out << '\n';
        fput(out, "(a)", " " + std::string(78, '='));
        out << '\n';
        if (!density_moments.empty()) {
            // The moments take the charges and coordinates of all atoms, whatever the selection.
            mulmom(r.charge, std::span<const double>(c.mol.xyz.data(), std::size_t(3 * na)), density_moments,
                   npc, out);
            out << "\n\n";
        }
    }
    out << r.debug;
}

// The triangle is packed row by row, n(n+1)/2 numbers in all: row i starts at i(i-1)/2 and has i
// entries, so row 3 takes elements 3 to 5.
std::string nbo_outsym(const std::string& title, std::span<const double> packed, std::int64_t n) {
    std::string t = fstr("(a)", title);
    for (std::int64_t i = 1; i <= n; ++i)
        t += fstr("(100(1x,f8.5))", packed.subspan(std::size_t(i * (i - 1) / 2), std::size_t(i)));
    return t;
}

// The matrix is stored by columns, so a printed row is gathered with stride n: for n = 3, row i =
// 1 reads elements 1, 4 and 7.
std::string nbo_outmat(const std::string& title, std::span<const double> square, std::int64_t n) {
    std::string t = fstr("(a)", title);
    std::vector<double> row(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t j = 0; j < n; ++j)
            row[std::size_t(j)] = square[std::size_t(i + n * j)];
        t += fstr("(100(1x,f8.5))", row);
    }
    return t;
}

std::string nbo_outarray(const std::string& title, std::span<const double> v) {
    return fstr("(a)", title) + fstr("(100(1x,f9.5))", v);
}

} // namespace qx
