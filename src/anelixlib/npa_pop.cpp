// The natural population analysis as a step of $pop: its banner, which densities it analyses and with
// which settings, the basis summary and the banner of each density.
#include <ostream>

#include "anelixlib/npa.hpp"
#include "anelixlib/population.hpp"
#include "calculation/calculation.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"

namespace qx {

namespace {

void print_banner(std::ostream& out, bool ao) {
    out << "\n\n";
    const std::string rule(78, '=');
    fput(out, "(1x,a)", rule);
    fput(out, "(18x,a)",
         ao ? "NATURAL POPULATION ANALYSIS (AO-BASIS) " : "NATURAL POPULATION ANALYSIS (CAO-BASIS) ");
    fput(out, "(1x,a)", rule);
    fput(out, "(a)", " A. E. Reed, R. B. Weinstock and F. Weinhold,");
    fput(out, "(2a)", " J. Chem. Phys. 83, 735 (1985): ", "natural population analysis");
}

// Shells per atom and l of one count table (functions of atom and l), s to g, for the listed atoms.
void print_shell_table(std::ostream& out, const char* title, std::int64_t total, const npa_result& r,
                       const std::vector<std::int64_t>& counts, const std::vector<std::int64_t>& selection) {
    const npa_basis& b = r.basis;
    fput(out, "(a,i6,a)", title, total, " functions)");
    for (std::int64_t iat = 1; iat <= b.natoms; ++iat) {
        if (!selection.empty() && selection[std::size_t(iat - 1)] != 1) continue;
        std::int64_t n[5];
        for (std::int64_t l = 0; l < 5; ++l)
            n[l] = counts[std::size_t(b.at(iat, l))] / (2 * l + 1);
        fput(out, "(a,6(a,i2))", pad_to(r.symbols[std::size_t(iat - 1)], 8), "(shells)  s: ", n[0], " p: ",
             n[1], " d: ", n[2], " f: ", n[3], " g: ", n[4]);
    }
}

void print_density_banner(std::ostream& out, const std::string& text) {
    const std::string stars(text.size(), '*');
    fput(out, "(a)", stars);
    fput(out, "(a)", text);
    fput(out, "(a)", stars);
}

// Debug lines of the shell tables (print level above 10).
std::string shell_tables(const npa_basis& b) {
    std::string t = lstr("nshell,natoms=", b.nshell, b.natoms);
    for (std::int64_t iat = 1; iat <= b.natoms; ++iat) {
        std::vector<std::int64_t> s, e;
        for (std::int64_t l = 0; l < npa_nl; ++l) {
            s.push_back(b.nshllidxstart[std::size_t(b.at(iat, l))]);
            e.push_back(b.nbfstep[std::size_t(b.at(iat, l))] ? b.nshllidxend[std::size_t(b.at(iat, l))] : 0);
        }
        t += lstr("nshllidxstart", s);
        t += lstr("nshllidxend", e);
    }
    // kbfn: the first function of each shell among the calculation's functions; krbfn: in analysis order
    std::vector<std::int64_t> kbfn;
    for (std::int64_t k = 0; k < b.nshell; ++k)
        kbfn.push_back(b.ao[std::size_t(b.krbfn[std::size_t(k)] - 1)] + 1);
    t += lstr("kbfn", kbfn);
    t += lstr("krbfn", b.krbfn);
    return t;
}

} // namespace

void natural_population_step(const calculation& c, const pop_options& o, const density_sets& d,
                             std::span<const double> density_moments, std::int64_t npc, std::ostream& out) {
    // The analysis needs pure angular-momentum blocks; over Cartesian d and higher functions it has none.
    const bool ao = c.view.pure || c.view.max_l < 2;
    print_banner(out, ao);
    if (!ao) {
        fput(out, "(a)", "NBO population analyse with CAO not implemented!");
        return;
    }
    const pop_layout lay = make_pop_layout(c, true);
    const auto S = pop_overlap(c, lay);
    npa_settings s;
    s.tw = o.tw;
    s.idbgl = o.idbgl;
    s.short_output = o.short_output;
    s.selection = o.atom_selection;
    s.nbonmb = read_nbonmb(c.control);
    bool summary = true;
    const std::int64_t ndens = d.nsets < 2 ? 1 : 2;
    // the bookkeeping holds no density: one set serves every density
    const npa_result book = npa_bookkeeping(c, s);
    auto run = [&](const std::vector<double>& D, const char* label, bool spin_resolved, const char* banner) {
        s.label = label;
        s.spin_resolved = spin_resolved;
        out << book.mb.messages;
        if (summary && !s.short_output) {
            print_shell_table(out, "Basis set: (total ", book.basis.n, book, book.basis.nbfstep, s.selection);
            print_shell_table(out, "NMB set: (total ", book.mb.nnmb, book, book.mb.nmb, s.selection);
            print_shell_table(out, "NRB set: (total ", book.mb.nnrb, book, book.mb.nrb, s.selection);
            out << '\n';
        }
        summary = false;
        if (ndens > 1) print_density_banner(out, banner);
        // a basis too small for the minimal basis stops here, after the summary that shows it
        nbo_check_nrb(book.basis, book.mb, &out);
        if (s.idbgl > 10) out << shell_tables(book.basis);
        if (s.idbgl > 0) timex("init", "NPA");
        const npa_result r = natural_population_analysis(c, D, S, s, book);
        print_npa(out, c, r, s, density_moments, npc);
        if (s.idbgl > 0) {
            timex("measure", "NPA");
            out << nbo_outsym("Density matrix in NAO", r.nao_density, r.basis.n);
        }
    };
    const auto total = pop_density(c, lay, d, 1);
    if (ndens == 1) {
        run(total, "total", false, "");
        return;
    }
    const auto spin = pop_density(c, lay, d, 2);
    run(total, "total", false, "*** Total density ***");
    run(spin, "spin ", false, "*** Spin density (Dalpha-Dbeta) ***");
    if (!o.ab) return;
    std::vector<double> a(total.size()), b(total.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        a[k] = 0.5 * (total[k] + spin[k]);
        b[k] = 0.5 * (total[k] - spin[k]);
    }
    run(a, "alpha", true, "*** Alpha spin orbitals ***");
    run(b, "beta ", true, "*** Beta spin orbitals ***");
}

} // namespace qx
