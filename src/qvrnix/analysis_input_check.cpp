#include "qvrnix/stages.hpp"

#include "anelixlib/density_of_states.hpp"
#include "anelixlib/population.hpp"
#include "lmolib/localize.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qx::orvex {

// The analyses read their options only after the SCF, which by then has written its results into the
// control file; a number they must refuse would leave those files changed. Their option lines are read
// once here, as the analyses will read them, over orbitals of the run's sizes: a refusal comes before
// anything is written. What depends on the orbitals themselves (the energies of the default grid of the
// densities of states, which orbitals are occupied) is weighed again where the analysis runs.
void check_analysis_input(const run_context& r) {
    const calculation& c = r.calc;
    std::ifstream in(c.control);
    bool pop = false, ended = false;
    std::string localize;
    bool has_localize = false;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const std::string probe = l + "     ";
        if (probe.compare(0, 5, "$end ") == 0) {
            ended = true;
            break;
        }
        if (probe.compare(0, 5, "$pop ") == 0) pop = true;
        const auto p = l.find_first_not_of(' ');
        if (!has_localize && p != std::string::npos && l.compare(p, 9, "$localize") == 0) {
            has_localize = true;
            localize = l.substr(p + 9);
        }
    }
    // a file without its end line stops the analysis that reads it, with its own message
    if (!ended) return;
    std::ostringstream quiet;
    pop_orbitals orb;
    orb.nmo = c.nsao_total;
    orb.nspin = c.occ.uhf ? 2 : 1;
    orb.energy_alpha.assign(static_cast<std::size_t>(orb.nmo), 0.0);
    if (orb.nspin == 2) orb.energy_beta = orb.energy_alpha;
    if (pop) {
        const pop_options o = popop(c.control, orb, c.mol.natoms, quiet);
        if (o.dos) dosdef(orb, o.option_text, {});
    }
    if (has_localize) {
        localize.resize(512, ' ');
        const std::vector<double> eig(static_cast<std::size_t>(orb.nmo * orb.nspin), 0.0),
            occ(static_cast<std::size_t>(orb.nmo * orb.nspin), 1.0);
        locop(orb.nmo, orb.nspin, c.occ.uhf, eig, occ, 0.001, false, localize, quiet);
    }
}

} // namespace qx::orvex
