#pragma once
// A finished calculation as one record: everything a control file and the files it refers to describe
// (structure, orbital basis, ECPs, point group and SAOs, occupations, orbitals), loaded by one call, and
// the integrals over it by name.
//
//     qx::calculation c = qx::load_calculation("examples/h2o");
//     auto S = qx::one_electron(c, "overlap");                  // per-irrep packed SAO triangles
//     auto H = qx::one_electron(c, "core", qx::integral_basis::ao);  // square over the basis functions
//     auto C = qx::orbitals_in_ao(c, c.alpha);                  // MOs over the basis functions
//
// The record is plain data; the free functions below read it and never touch the control file again.
// Numbering: irreps, SAOs and functions count from 1 in the system's tables; the vectors here hold them
// from element 0. "Basis functions" (the AO basis) are the functions the run presents: real spherical
// when the control file asks for them (the default), Cartesian with "$pople CAO".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <iosfwd>

#include "pdummylib/mpiparam.hpp"
#include "symlib/point_group.hpp"
#include "symlib/sao.hpp"
#include "symlib/symrecords.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/basis_set.hpp"
#include "utilmod/occupations_in.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"
#include "utilmod/type_ecp.hpp"

namespace qx {

class oneint_services;

struct load_options {
    std::string control = "control"; // name of the control file inside the directory
    bool read_orbitals = true;       // read $scfmo (or $uhfmo_alpha and $uhfmo_beta) when present
    bool read_occupations = true;    // read the occupation groups (needed for the orbitals)
    bool quiet = true;               // keep the readers' protocol off standard output
    std::ostream* out = nullptr;     // where the readers' protocol goes when not quiet (none: held back too)
};

// Occupations, one shape for closed-shell, open-shell and unrestricted runs: the electrons of each spin in
// every MO slot (irreps in order, orbitals of an irrep in order; one slot per SAO of an irrep). A slot of a
// degenerate irrep stands for its `degeneracy` partner orbitals, each holding that many electrons. For a
// restricted run the open shells count as alpha electrons. table/ncol keep the reader's own columns (3 for
// a restricted run: closed, open 1, open 2; 2 for an unrestricted one: alpha, beta), slot fastest.
struct occupations {
    bool uhf = false;
    std::vector<double> alpha, beta;
    std::vector<std::int64_t> degeneracy;
    std::vector<double> table;
    std::int64_t ncol = 0;
    double electrons() const;       // all electrons, every partner of a degenerate slot counted
    double alpha_electrons() const; // the same for one spin
    double beta_electrons() const;
};

// The MOs of one spin over the SAOs: per irrep a square nsao x nsao block (column k is orbital k,
// column-major), the blocks one after the other, and one orbital energy per MO slot.
struct mo_set {
    std::vector<double> coef;
    std::vector<double> energy;
    bool empty() const { return coef.empty(); }
};

struct calculation {
    std::string directory;
    std::string control;      // full path of the control file
    structure mol;            // nuclear charges reduced where an ECP sits
    basis bas;                // orbital basis record
    bool spherical = true;    // presented over real spherical functions
    basis_view view;          // the shells the integral engines are fed from, built once
    type_ecp::ecp_record ecp; // ECP assignments and parameters (ecp.necp 0 without ECP)

    point_group group;
    type_redreps::redreps real, cart;
    type_symshell::symshell symshell; // pair table set up for unordered pairs
    type_symnuc::symnuc symnuc;
    sao_data sao;                    // saoao over the basis functions, saocao over Cartesian ones
    std::vector<std::string> irreps; // labels, 4 characters each (as the MO groups write them)
    std::vector<std::int64_t> nsao;  // SAOs per irrep (after $saodel)
    std::int64_t nsao_total = 0;     // sum of nsao: the number of MO slots of one spin
    std::int64_t nsao_packed = 0;    // length of one set of per-irrep packed triangles

    occupations occ;
    mo_set alpha, beta; // beta empty for a restricted run
    double nuclear_repulsion = 0.0;

    std::int64_t nbf() const { return view.nbf; }     // basis functions
    std::int64_t ncart() const { return view.ncart; } // Cartesian functions
};

// Loads the calculation in directory dir. The working directory is dir while the readers run and is
// restored afterwards (also when a reader stops the run). Every failure of a reader stops the run with
// that reader's message; a restricted run whose MO group holds no orbitals leaves alpha empty.
calculation load_calculation(const std::string& dir, const load_options& opt = {});

// The stages of load_calculation, for a program that sets a run up step by step and reports in between
// (orvex). Each runs in the calculation directory (the caller's working directory) with c.control naming
// the control file there, and stops the run through the readers on bad input. In this order:
//   load_structure_and_basis  structure, atom attributes, function shape, orbital basis of kind
//                             ("basis " normally, "cobas " for a Fock-type matrix in another basis)
//   load_ecp_assignments      ECP names of $atoms (ecp.necp 0 without ECP)
//   load_ecp_parameters       the ECP data; the charges of ECP atoms are reduced by their core electrons
//   load_symmetry             point group, SAOs, shell-pair table; report prints the group and SAO blocks
//   load_occupations          occupation groups (result: what the reader returned besides the table)
//   finish_calculation        the engines' shell view and the nuclear repulsion
void load_structure_and_basis(calculation& c, const mpiparam& p, std::ostream& out,
                              std::string_view kind = "basis");
void load_ecp_assignments(calculation& c, const mpiparam& p);
void load_ecp_parameters(calculation& c, const mpiparam& p);
void load_symmetry(calculation& c, const mpiparam& p, std::ostream& out, bool report = false);
// The two halves of load_symmetry, for a run with a second basis in the same point group (the quantum
// nuclei): the group from $symmetry (printed with report), then the SAOs of c's basis in c.group (with
// report the SAO listing of the group's print level and the line of the largest shell orbit).
void load_point_group(calculation& c, const mpiparam& p, std::ostream& out, bool report = false);
void load_saos(calculation& c, const mpiparam& p, std::ostream& out, bool report = false);
void load_occupations(calculation& c, const mpiparam& p, std::ostream& out, std::vector<std::int64_t>& nocc,
                      occnum_result* result = nullptr);
void finish_calculation(calculation& c);
// For a program that goes on without orbitals when they cannot be read (qx2molden): the occupations as
// load_occupations reads them, false instead of a stop when the reader reports bad input; and the orbitals
// ($scfmo, or $uhfmo_alpha and $uhfmo_beta for c.occ.uhf; binary: the groups' ".bin" form), true when every
// group was there and read, a group that was not left empty.
bool try_load_occupations(calculation& c, const mpiparam& p, std::ostream& out,
                          std::vector<std::int64_t>& nocc);
bool load_orbitals(calculation& c, const mpiparam& p, std::ostream& out,
                   const std::vector<std::int64_t>& nocc, bool binary);

// The quantum nuclei of a nuclear-electronic run live in a record of their own, loaded through the same
// stages: load_structure_and_basis with the kind "nbas" (the nuclear basis over the same structure),
// load_symmetry (its SAOs in the run's point group) and these occupations ($nuclear shells; with uhf
// $nuc alpha shells and $nuc beta shells). A result handed in also gives the print level the reader starts
// from (its iprint), as the electrons' reader left it.
void load_nuclear_occupations(calculation& c, const mpiparam& p, std::ostream& out, bool uhf,
                              std::vector<std::int64_t>& nocc, occnum_result* result = nullptr);

// The one-electron step of a run: the overlap s and the one-electron Hamiltonian h in per-irrep packed SAO
// triangles through the Hamiltonian driver, with the driver's switches taken from the keyword table kw
// and its protocol on out. enuc is the nuclear energy the driver may add to (periodic embedding).
// relativistic: the services that build h with $rdkh, $rx2c or $rbss (without them such a run stops).
// hamiltonian_later: the same protocol, but only s is made and h left empty (one_electron(c, "core") gives
// it when needed); for runs without ECPs, relativistic terms or external terms in h.
// field_file: a finite-field run's one-electron file; the driver writes h and the three dipole matrices to it
// and says so in its field block.
void one_electron_step(const calculation& c, const vcontrol& kw, double& enuc, std::vector<double>& s,
                       std::vector<double>& h, std::ostream& out, oneint_services* relativistic = nullptr,
                       bool hamiltonian_later = false, const std::string* field_file = nullptr);

// The same step for the quantum nuclei of a nuclear-electronic run (n their calculation, over the nuclear
// basis): s and the protons' h (kinetic energy over the proton mass, repulsion by the classical nuclei,
// finite nuclei with $finnuc), with the driver's header and debug print on out. No file is written.
void nuclear_one_electron_step(const calculation& n, const vcontrol& kw, std::vector<double>& s,
                               std::vector<double>& h, std::ostream& out);

// Whether the control file holds the data group (name with its '$', e.g. "$pop").
bool group_requested(std::string_view control, std::string_view group);

// Whether the control file asks for an unrestricted run ($uhf).
bool uhf_requested(std::string_view control);

// ---- integrals ----

enum class integral_basis {
    sao,      // per-irrep packed lower triangles, element (i, j), i >= j, of irrep g at offset + i(i-1)/2 + j;
              // a degenerate irrep's triangle is one partner's block (all its partners' blocks are equal)
    ao,       // square over the basis functions, column-major
    cartesian // square over the Cartesian functions, column-major (the same as ao for a Cartesian basis)
};

// Exponent cut-off of the primitive-pair screening, shared by every one-electron matrix below (pairs
// with mu |A - B|^2 above it are dropped).
inline constexpr double one_electron_threshold = 50.0;

// One-electron matrices by name: "overlap", "kinetic", "potential" (nuclear attraction alone, charges as
// in mol), "ecp" (the scalar ECP term alone; zeros without ECP), "core" (kinetic + potential + ecp). In the
// AO and Cartesian bases also the operators of the operator loop, one square matrix per component one after
// the other: "diplen" (x, y, z), "dipvel" (d/dx, d/dy, d/dz; antisymmetric), "angmom" (L_x, L_y, L_z without
// the factor -i; antisymmetric), "qudlen" (xx, xy, xz, yy, yz, zz), all about the coordinate origin. An
// unknown name, or a property operator asked for in the SAO basis, stops the run.
std::vector<double> one_electron(const calculation& c, std::string_view name,
                                 integral_basis where = integral_basis::sao);

// The SAO-AO map: a dense nbf x sao.nsaotot matrix (column-major) whose column u holds SAO u over the
// basis functions, in the record's order: irrep after irrep, within a degenerate irrep partner after
// partner (nsao columns each). With cartesian set, the same SAOs over the Cartesian functions (ncart rows).
std::vector<double> sao_ao_map(const calculation& c, bool cartesian = false);
// The same dense rows x ncol map for any SAO transformation (column s = SAO s over the functions).
std::vector<double> sao_map(const saoaotran& t, std::int64_t rows, std::int64_t ncol);

// The basis functions over the Cartesian ones: ncart x nbf, column-major (identity for a Cartesian basis).
std::vector<double> cartesian_to_ao(const calculation& c);

// MOs of one spin over the basis functions (cartesian false; nbf rows) or the Cartesian functions (ncart
// rows): one column per SAO of the map above, that is per MO slot and partner (partner p of orbital k of
// a degenerate irrep has orbital k's coefficients over partner p's SAOs).
std::vector<double> orbitals_in_ao(const calculation& c, const mo_set& mo, bool cartesian = false);

// The density matrix of one spin, sum over the MO slots of (electrons of the slot) times the partner
// orbitals' outer products, square over the basis functions (or the Cartesian ones), column-major.
std::vector<double> density_in_ao(const calculation& c, const mo_set& mo,
                                  const std::vector<double>& electrons, bool cartesian = false);

// Two-electron repulsion integrals (ij|kl) over the Cartesian functions, all n^4 of them (n = ncart,
// index i fastest). Meant for small bases: tests and reference checks.
std::vector<double> two_electron_cartesian(const calculation& c);

} // namespace qx
