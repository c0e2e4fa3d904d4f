#include "anelixlib/requests.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "anelixlib/density_of_states.hpp"
#include "anelixlib/esp_fit.hpp"
#include "anelixlib/mao.hpp"
#include "anelixlib/npa.hpp"
#include "anelixlib/pointval.hpp"
#include "anelixlib/population.hpp"
#include "lmolib/localize.hpp"

#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

namespace qx {

analysis_requests goptio(std::string_view control) {
    static constexpr std::string_view names[] = {"$mvd ", "$pop ", "$localize ", "$esp_fit ", "$correspond ",
                                                 "$pointval "};
    analysis_requests r;
    std::int64_t unit = file_utils::open_seq(trim_right(control), {.form = "formatted", .status = "old"});
    std::string rec;
    while (fio::read_line(unit, rec, 80) == 0) {
        std::string line = rec;
        const auto first = line.find_first_not_of(' ');
        line = pad_to(first == std::string::npos ? std::string() : line.substr(first), 80);
        if (line.compare(0, 5, "$end ") == 0) break;
        for (std::size_t k = 0; k < std::size(names); ++k)
            if (line.compare(0, names[k].size(), names[k]) == 0) {
                r.flags[k] = 1;
                if (k == req_correspond) r.correspond_options = line.substr(11, 69);
            }
    }
    file_utils::releaseunit(unit);
    return r;
}

namespace {

// The MAOs of every atom as the occupation-number analysis counts them: the functions of its shells.
std::vector<std::int64_t> functions_per_atom(const calculation& c) {
    std::vector<std::int64_t> count(std::size_t(c.mol.natoms), 0);
    for (std::int64_t s = 1; s <= c.view.nshell(); ++s)
        count[std::size_t(c.view.shell2atom[std::size_t(s - 1)] - 1)] += c.view[s].size();
    return count;
}

// The groups the occupation-number analysis reads, after its MAOs are made.
void check_mao_input(const calculation& c) {
    const auto lines = control_lines(c.control);
    const std::int64_t natoms = c.mol.natoms;
    read_mao_atom_lines(lines, read_mao_selection(lines, natoms), natoms);
    read_sen_options(lines);
    if (const auto groups = special_group_lines(lines)) {
        const auto count = functions_per_atom(c);
        for (const std::string& l : *groups)
            special_group(l, count, c.nbf());
    }
}

// The $localize line as the localisation reads it (after the group name), empty without one; whether the
// file ends with its "$end" line.
bool localize_line(const std::string& control, std::string& localize) {
    std::ifstream in(control);
    bool found = false;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if ((l + "     ").compare(0, 5, "$end ") == 0) return true;
        const auto p = l.find_first_not_of(' ');
        if (!found && p != std::string::npos && l.compare(p, 9, "$localize") == 0) {
            found = true;
            localize = l.substr(p + 9);
        }
    }
    return false;
}

} // namespace

void check_analysis_numbers(const calculation& c) {
    std::string localize;
    // a file without its end line stops the analysis that reads it, with its own message
    if (!localize_line(c.control, localize)) return;
    const analysis_requests r = goptio(c.control);
    std::ostringstream quiet;
    pop_orbitals orb;
    orb.nmo = c.nsao_total;
    orb.nspin = c.occ.uhf ? 2 : 1;
    orb.energy_alpha.assign(std::size_t(orb.nmo), 0.0);
    if (orb.nspin == 2) orb.energy_beta = orb.energy_alpha;
    if (r.flags[req_pop] == 1) {
        const pop_options o = popop(c.control, orb, c.mol.natoms, quiet);
        if (o.dos) dosdef(orb, o.option_text, {});
        // the population analyses run over spherical functions only
        if (c.spherical && o.paboon) check_mao_input(c);
        if (c.spherical && o.nbo) read_nbonmb(c.control);
        // the file comes from an earlier step and is there before the run; it is left for the analysis
        if (c.spherical && o.ri) ripop(c.mol, quiet, false);
    }
    if (r.flags[req_localize] == 1) {
        localize.resize(512, ' ');
        const std::vector<double> eig(std::size_t(orb.nmo * orb.nspin), 0.0),
            occ(std::size_t(orb.nmo * orb.nspin), 1.0);
        locop(orb.nmo, orb.nspin, c.occ.uhf, eig, occ, 0.001, false, localize, quiet);
    }
    if (r.flags[req_esp_fit] == 1) check_esp_fit_numbers(c);
    if (r.flags[req_pointval] == 1) check_pointval_numbers(c);
}

void check_orbital_energy_numbers(const calculation& c) {
    std::string localize;
    if (!c.spherical || !localize_line(c.control, localize) || goptio(c.control).flags[req_pop] != 1) return;
    // the analyses end before they begin on a basis beyond i functions
    for (const auto& s : c.view.shells)
        if (s.l > 6) return;
    std::ostringstream quiet;
    const pop_orbitals orb = pop_orbitals_of(c);
    const pop_options o = popop(c.control, orb, c.mol.natoms, quiet);
    // the grid is made where the populations of the orbitals are listed
    if ((o.mulliken || o.loewdin || o.wiberg) && o.mo && o.dos) dosdef(orb, o.option_text, o.mo_selection);
}

} // namespace qx
