// The natural population analysis as a step of $pop: which densities it analyses and with which settings.
#include "anelixlib/npa.hpp"
#include "anelixlib/population.hpp"

namespace qx {

void natural_population_step(const calculation& c, const pop_options& o, const density_sets& d,
                             std::span<const double> density_moments, std::int64_t npc, std::ostream& out) {
    const pop_layout lay = make_pop_layout(c, true);
    const auto S = pop_overlap(c, lay);
    npa_settings s;
    s.tw = o.tw;
    s.idbgl = o.idbgl;
    s.short_output = o.short_output;
    s.selection = o.atom_selection;
    s.nbonmb = read_nbonmb(c.control);
    auto run = [&](const std::vector<double>& D, const char* label, bool spin_resolved) {
        s.label = label;
        s.spin_resolved = spin_resolved;
        const npa_result r = natural_population_analysis(c, D, S, s);
        print_npa(out, c, r, s, density_moments, npc);
    };
    const auto total = pop_density(c, lay, d, 1);
    if (d.nsets < 2) {
        run(total, "total", false);
        return;
    }
    const auto spin = pop_density(c, lay, d, 2);
    if (!o.ab) {
        run(total, "total", false);
        run(spin, "spin ", false);
        return;
    }
    std::vector<double> a(total.size()), b(total.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        a[k] = 0.5 * (total[k] + spin[k]);
        b[k] = 0.5 * (total[k] - spin[k]);
    }
    run(a, "alpha", true);
    run(b, "beta ", true);
}

} // namespace qx
