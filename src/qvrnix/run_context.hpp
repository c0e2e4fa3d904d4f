#pragma once
// The run context of orvex: everything the main routine sets up stage by stage and every later stage and
// analysis reads. The calculation record (structure, basis, ECPs, point group and SAOs, occupations,
// orbitals) is the same record a calculation directory loads into; the rest are the run's flags, sizes,
// thresholds and matrices. Nothing below is read from the control file again once a stage has filled it.
#include "calculation/calculation.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "dftlib/dft_setup.hpp"
#include "orvexlib/embedding_input.hpp"
#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "orvexlib/neo_work_files.hpp"
#include "orvexlib/scf_external_terms.hpp"
#include "orvexlib/scf_options.hpp"
#include "orvexlib/scf_work_files.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/intfil.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/orbital_shifts.hpp"
#include "utilmod/rohf_input.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::orvex {

inline constexpr const char* program_name = "orvex";

// Flags and values of the run start (command-line words, $uhf, the statistics request).
struct run_flags {
    bool lproper = true; // analysis of the orbitals read, no SCF iterations: nothing turns it off
    bool lcofock = false;
    bool lenergy = true; // update $energy at the end of the run
    bool lprofile = false;
    bool lrij = false;
    bool luhf = false;
    double spintau = 0.0;
    std::int64_t statrun = 0; // 0 ordinary run, 1 integral statistics run, -1 integral task statistics run
    std::int64_t iosys = 1;   // 1 unix, 2 mvs, 0 other
    std::int64_t iuctrl = 1;
    std::int64_t statunit = 11;
    std::array<std::int64_t, 7> work_units{49, 50, 57, 58, 59, 60, 65};
    std::string mofmt = "(4d20.14)", mofmtout = "(4d20.14)";
    std::int64_t iconv = 1; // 1: converged (every analysis-only run)
    bool lastdiag = false;
    bool marker = true; // handle $actual step / $last step
    bool lneo = false, lnucuhf = false, ldft = false;
};

// Sizes of the SAO basis and of the occupation layout.
struct run_sizes {
    std::int64_t nirrep = 0, maxrel = 1;
    std::int64_t nmo = 0, nmocoef = 0, nsaotri = 0, nsaomax = 0;
    std::int64_t noccol = 3, nmot = 0, nmocoeft = 0, nsaotrit = 0;
    std::int64_t nshtype = 1;
    std::int64_t nshell = 0, nbfao = 0, nbf = 0, nlval = 0, natoms = 0;
    std::int64_t nshpair = 0, nbfaot = 0, nifo = 0, nifod = 0;
    std::int64_t nshtypenuc = 1; // occupation shell types of the quantum nuclei
};

// The start orbitals and the damping of the SCF.
struct start_state {
    std::int64_t lhcoreguess = 0, istartkind = 1, mogetstat = 1;
    double dampstart = scf_damping_start.default_value(), dampmin = scf_damping_min.default_value(),
           dampstep = scf_damping_step.default_value();
    std::int64_t lnewstart = 1;
    std::int64_t first_field = 0;
    double saved_dampstart = 0.0, saved_scftol = 0.0;
};

struct run_context {
    // run start
    run_flags flags;
    vcontrol kw;
    mpiparam mpinodes, world;
    std::string control; // control-file name
    double start_cpu = 0.0, start_wall = 0.0;
    std::array<type_intfil::intfil, 3> intfiles;

    // molecule, basis, ECPs, symmetry, occupations, orbitals
    calculation calc;
    std::string title;
    std::vector<std::int64_t> ipq, ifo;
    std::vector<std::int64_t> nocc; // highest occupied MO per irrep
    occnum_result occupation_info;
    rohfinf rohf;
    scforbitalshift shifts;
    std::int64_t irest = 0; // restart request: 0 none, 1 restart, -1 from mo_dump
    run_sizes sizes;

    // thresholds and screening
    integral_thresholds thresholds;
    // The statistics file (unit statunit): opened with the thresholds and closed after the field-free SCF,
    // whose energy log it takes in a run with quantum nuclei.
    statistics_file statistics;
    convergence_exponents conv;
    double scftol = 0.0, denconv = -1.0;
    double allmax = 0.0;
    std::vector<double> bounds; // one per shell pair, packed triangle
    std::int64_t nmonomials = 0;
    std::vector<std::int64_t> monomial_x, monomial_y, monomial_z; // Cartesian exponents, 286 entries each

    // embedding, fields, DFT, COSMO
    cosmo_module::cosmo_settings cosmo;
    cosmo_module::cosmo_arrays cosmo_arrays;
    field_options fields;
    std::vector<double> field_energies; // energy of each field run (slot 0 the zero-field run)
    std::vector<bool> field_runs_made;
    dft_state dft; // settings, grid atoms and radius tables of a DFT run
    fde_data::fde_record fde;
    multipole_embedding embedding;
    // The nuclear energy the SCF adds itself; the environment's terms (sites, field, dispersion) bring
    // their own parts of it.
    double enuc = 0.0;
    scf::scf_environment environment;

    // one-electron matrices in per-irrep packed SAO triangles
    std::vector<double> overlap, hamiltonian;
    std::string oneintfile = "/ uninitialized fil1e in orvex /";

    // SCF options and storage
    scf_options options;
    scf_work_files work_files;
    std::int64_t nincore = 0;   // words of the in-core integral store ($incore), 0 without it
    type_intbuf::intbuf intbuf; // the buffer of the integral files ($scfintunit)
    bool mosbinary = false, no_ortho = false;
    std::vector<double> work, nuc_work;                         // the orbital work arrays (nuclear: NEO only)
    std::array<std::int64_t, 5> work_block{}, nuc_work_block{}; // start index (from 1) of each block

    start_state start;

    // the quantum nuclei of a nuclear-electronic run ($nucorb): their basis, SAOs, occupations and
    // orbitals, one-particle matrices, orbital shifts and the work files of the iteration
    calculation nuc;
    std::vector<std::int64_t> nuc_nocc;
    std::vector<double> nuc_overlap, nuc_hamiltonian;
    scforbitalshift nuc_shifts;
    neo_work_files neo_files;
};

} // namespace qx::orvex
