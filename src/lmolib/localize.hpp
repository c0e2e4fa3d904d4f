#pragma once
// Orbital localisation of a finished calculation: the $localize options, and the driver that localises the
// selected occupied orbitals of one spin set (Foster-Boys or Pipek-Mezey), derives their diagonal Fock
// elements, centres and spreads, orders them and prints the tables.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/calculation.hpp"
#include "lmolib/boys.hpp"
#include "lmolib/mulloc.hpp"
#include "utilib/quantity.hpp"

namespace qx {

// The share of an LMO's density left out of its listing ("thrcont"): any real; at 0 or below every
// contribution is listed.
inline const quantity lmo_contribution_threshold{"thrcont", number_domain::finite()};

// Option bits of a localisation run.
enum localize_bits : std::int64_t {
    loc_fullfock = 1,
    loc_center = 2,
    loc_spread = 4,
    loc_spatial_sorting = 16,
    loc_energy_sorting = 32,
    loc_print_diag = 64,
    loc_timing = 128
};

struct localize_options {
    bool lboys = true, lpm = false, libo = false;
    bool lcao = false;
    std::vector<std::int64_t> isel; // nmo x nspin selection flags, set after set
    std::int64_t sweeps = 10000;
    std::int64_t nopxyz = 3;
    std::vector<std::int64_t> ipxyz{1, 2, 3};
    std::int64_t iprtop = 0;
    std::int64_t locopt = loc_energy_sorting;
    double thrcont = double(0.1f);
    std::int64_t modsel = 1;
};

// Reads the options from the text after "$localize" on its group line (option words found anywhere in
// it, case-sensitive) and prints the banner on out. occ holds nmo x nspin occupation numbers, eig the
// orbital energies of each set one after the other. A faulty "mo" list or an unreadable "thrcont" or
// "sweeps" value stops the run.
localize_options locop(std::int64_t nmo, std::int64_t nspin, bool luhf, const std::vector<double>& eig,
                       const std::vector<double>& occ, double throcc, bool forceibo, std::string_view line,
                       std::ostream& out);

// What one spin set's localisation produced, in final LMO order.
struct localization_result {
    std::int64_t nlmos = 0;
    jacobi_result solver;
    std::vector<double> lmo;            // ncart x nlmos LMO coefficients over the Cartesian functions
    std::vector<double> u;              // nlmos x nlmos rotation from the selected canonical orbitals
    std::vector<double> fock;           // diagonal Fock elements
    std::vector<double> centres;        // 3 x nlmos when computed
    std::vector<double> spreads;        // when computed
    std::vector<double> overlap;        // overlap over the Cartesian functions, square (ncart x ncart)
    std::vector<double> sv;             // overlap times lmo (ncart x nlmos) when the localiser kept it
    std::vector<std::int64_t> mo_index; // orbital number of the selected orbital at each selection position
    double functional = 0.0;            // the localiser's functional at the LMOs
    canonical_labels labels;            // the selected canonical orbitals, in the order of the rows of u
    double cpu_start = 0.0;             // CPU time at the start of the integrals, for the run's total
};

// Localises the orbitals of mo whose flags in isel (one per MO slot) are set. The orbitals, energies and
// the options come from the caller; everything is printed on out.
localization_result mkloca(const calculation& c, const mo_set& mo, const std::vector<std::int64_t>& isel,
                           const localize_options& opt, std::string_view lmofile, std::ostream& out);

// Columns of the orbitals of mo over the Cartesian functions, in the order asked for: column q of
// orbitals_in_ao(c, mo, true) (expanded numbering from 0: irrep after irrep, each partner's orbitals in
// turn) for each q of columns, with the same sums, and without forming the other columns or the dense
// SAO map.
std::vector<double> cartesian_columns(const calculation& c, const mo_set& mo, const std::vector<std::int64_t>& columns);

// Path of a file of the calculation: name inside c.directory (name itself when the directory is empty).
std::string calculation_file(const calculation& c, const std::string& name);

// The $localize step of the analysis driver: the options from the control file's group line, one call of
// mkloca per spin set, whose LMOs go to lmos (closed shells) or lalp and lbet, followed by the composition
// of the LMOs with the population listing the caller supplies.
void orbital_localization(const calculation& c, const lmo_populations& populations, std::ostream& out);

} // namespace qx
