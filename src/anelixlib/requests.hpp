#pragma once
// Which analyses the control file asks for: the presence of six data groups, and the option text of
// $correspond.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// Words of analysis_request_flags: 1 requested, 0 not.
enum analysis_request : int { req_mvd = 0, req_pop, req_localize, req_esp_fit, req_correspond, req_pointval };

struct analysis_requests {
    std::array<std::int64_t, 10> flags{}; // words 6 to 9 are never set
    std::string correspond_options = std::string(69, ' '); // characters 12 to 80 of the $correspond line
};

// Scans every line of the control file up to "$end" (cut to 80 characters, leading blanks dropped) for
// "$mvd ", "$pop ", "$localize ", "$esp_fit ", "$correspond " and "$pointval "; the names' trailing blank
// keeps "$pople" from counting as "$pop". A later $correspond line replaces the option text.
analysis_requests goptio(std::string_view control);

struct calculation;
// Reads the numbers of every analysis the control file asks for ($pop with its densities of states,
// $mao selection, $shared electron numbers, $special shared electron numbers and $nbonmb, $localize,
// $esp_fit, $pointval) with the readers of the analyses themselves, and stops the run on one they cannot
// use. The SCF and the moments write their results into the control file; a number refused after that
// would leave the input of a refused run changed, so the run calls this once, before anything is written.
// The orbitals are not in yet: what depends on them (the size of the default grid of the densities of
// states, which spans their energies) is weighed by check_orbital_energy_numbers.
void check_analysis_numbers(const calculation& c);

// The default grid of the densities of states over the energies of the orbitals the analysis will see
// (c.alpha, c.beta), when the population analysis will make one: a width too narrow for the energy range
// asks for more memory than there is. A run that analyses the orbitals it starts from calls this once they
// are in and before anything is written.
void check_orbital_energy_numbers(const calculation& c);

} // namespace qx
