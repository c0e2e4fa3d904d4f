#pragma once
// The one-electron Hamiltonian driver: overlap S and core Hamiltonian H of one basis in packed SAO
// triangles, term by term, with the field integrals and file outputs of electric-field runs.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "intlib/oneint_kernels.hpp"
#include "intlib/shellpairs.hpp"
#include "intlib/stv.hpp"

namespace qx {

struct vcontrol;

// Keyword values the driver reads from the keyword table.
struct symoneint_keywords {
    bool intsdebug_present = false;
    std::string intsdebug = "off"; // rest of the group line, starting with a blank
    bool rdkh = false, rx2c = false, rbss = false;
    bool finnuc = false, snso = false, dump_shjk = false;
    bool embed = false, printdipint = false; // presence flags
};
symoneint_keywords symoneint_keywords_from(const vcontrol& v);

// The later subsystems the driver hands terms to. Each default stops the run naming the feature, so a
// control file that asks for one of them ends with a clear message until that subsystem is built.
class oneint_services {
  public:
    virtual ~oneint_services() = default;
    // Relativistic one-electron Hamiltonian ($rdkh, $rx2c, $rbss): S (if wanted) and H.
    virtual void symstandv_rel(bool wants, std::vector<double>* s, std::vector<double>& h);
    // Periodic point-charge embedding ($embed): adds to H and to the nuclear repulsion energy.
    virtual void pcembed(std::vector<double>& h, double& enuc);
    // Scalar effective core potentials.
    virtual void kwx_ecp_int(std::vector<double>& h);
    // Frozen-density embedding potential from its matrix file.
    virtual void fde_zjadd(std::vector<double>& h);
};

struct symoneint_args {
    bool wants = true, wanth = true;
    bool relcheck = true; // run the relativistic consistency checks
    bool external = true; // add external charges, multipoles and periodic embedding
    std::int64_t efield = 0;
    double* enuc = nullptr;
    const sao_layer* sym = nullptr;
    const basis_view* basis = nullptr;
    const structure* mol = nullptr;
    const std::vector<multipole_site>* sites = nullptr; // external point charges and multipoles
    double eta = 50.0;                                  // shell-pair screening bound
    std::string oneint_file = "oneint";
    bool header = true;
    // With wanth: the protocol of S and H, but only S is made and h is left empty, for a run that may
    // never need H (an analysis of orbitals read from file); the caller builds H later if it does.
    bool h_later = false;
    bool nuclear_particle = false;
    std::int64_t necp = 0;     // number of ECP centres
    std::int64_t fde_mode = 0; // frozen-density embedding mode
    std::vector<double>* fde_bare = nullptr;
    std::int64_t magnetic_mode = 0;
    std::array<double, 3> field{}; // uniform magnetic field (a.u.)
    bool field_origin = false;     // gauge origin at the coordinate origin, else at each product centre
    bool omit_bl = false;
    std::vector<double>* bl = nullptr;
    std::vector<double>* a2 = nullptr;
};

void symoneint(const symoneint_args& a, const symoneint_keywords& kw, oneint_services& svc,
               std::vector<double>& s, std::vector<double>& h, std::ostream& out);

// The symmetry-adapted operator loop over the pair list: "overlap ", "kinetic " (1 component) and "diplen  "
// (3 components, x, y, z from the origin) added into packed SAO matrices of length n, capacity of them in
// out; "aaints  " passes the keyword test and stops at the first pair. symmetrise: each component through the
// layer's symmetrisation afterwards.
void sympaloop(std::string_view keyword, std::int64_t capacity, const type_shellpairs& pairs, double thr,
               const basis_view& basis, const sao_layer& sym, std::vector<double>& out,
               bool symmetrise = false);

// External point charges and multipoles added into H over the pair list.
void symhpcs(std::vector<double>& h, const type_shellpairs& pairs, double thr, const basis_view& basis,
             const std::vector<multipole_site>& sites, const sao_layer& sym);

// The external site set of a run: positions, moments (nsites rows, ncomp columns, site fastest; MONOM order
// by rank) and, for Gaussian sites, one exponent per site and rank (site fastest).
struct multmom_set {
    std::int64_t nsites = 0, lmax = 0, ncomp = 1;
    bool gaussian = false;
    std::vector<double> xyz, moments, exponents;
};

// The electrons' interaction with the sites added into H over the pair list: point charges through the
// point-potential engine, point multipoles (ranks 1 to 3) through the multipole quadrature, Gaussian sites
// (ranks 0 to 2) through the Gaussian-charge integrals. Multipoles and Gaussian sites need C1.
void symhpcs(std::vector<double>& h, const type_shellpairs& pairs, double thr, const basis_view& basis,
             const multmom_set& set, const sao_layer& sym);

} // namespace qx
