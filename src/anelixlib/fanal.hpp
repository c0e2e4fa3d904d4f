#pragma once
// The property-analysis driver of orvex: builds the densities of the finished orbitals, finds out which
// analyses the control file asks for, lets the caller veto some of them and runs them in their fixed
// order: electrostatic moments, $mvd, natural orbitals, localization, populations, the ESP charge fit,
// corresponding orbitals, plots and the wave-function export.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/moments.hpp"
#include "anelixlib/requests.hpp"
#include "calculation/calculation.hpp"

namespace qx {

// Words of analysis_skip_flags: the caller's veto per analysis.
enum analysis_skip : int {
    skip_moments = 0, // the moments still run unprinted when $pop or $esp_fit is requested
    skip_mvd,
    skip_pop,
    skip_localize,
    skip_esp_fit,
    skip_correspond,
    skip_pointval
};

struct fanal_input {
    std::array<bool, 11> analysis_skip_flags{};
    std::string step_tag = "SCF  ";
    std::string program = "orvex";
    // where the analysed density comes from (the wave-function export's title): 1 the SCF orbitals of the
    // run, 0 or 4 a density file named density_file, 2 MP2, 3 an excited state
    int density_source = 1;
    std::string density_file;
    // logical keywords of the run's keyword table
    bool natural_orbitals = false; // $natural orbitals
    bool embed = false;            // $embed
    bool wfn = false;              // $wfn
    // the run's point-charge embedding: its sites (the $point_charges reader fills them) and whether
    // polarizable embedding is on
    embedding_sites sites;
    bool polarizable = false;
    // the quantum nuclei of a nuclear-electronic run, counted in the electrostatic moments through the
    // density of their orbitals when the run iterated them (quantum_nuclei_iterated), else as unit
    // charges at their centres
    const calculation* quantum_nuclei = nullptr;
    bool quantum_nuclei_iterated = false;
};

// What one call leaves behind for the caller and the tests.
struct fanal_result {
    analysis_requests requests; // after the vetoes
    density_sets densities;
    std::array<double, 20> moments{}; // first 20 total moments of the last reference point
    bool moments_ran = false, mvd_ran = false;
    bool stopped_at_angular_limit = false;
};

// The driver on a loaded calculation with one orbital set (closed shell) or $uhf alpha and beta sets;
// everything is printed on out. A basis above i functions ends the analysis after the moments and $mvd
// (the caller goes on); the fatal conditions of the analyses stop the run.
fanal_result fanal(const calculation& c, const fanal_input& in, std::ostream& out);

} // namespace qx
