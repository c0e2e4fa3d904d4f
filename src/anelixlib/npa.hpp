#pragma once
// Natural population analysis: natural atomic orbitals (NAOs) of one density, the natural charges and
// electron configurations, and the natural minimal basis (NMB) with the NAO labels.
//
//     auto S = qx::one_electron(c, "overlap", qx::integral_basis::ao);
//     auto D = qx::density_in_ao(c, c.alpha, c.occ.alpha);            // plus the beta part, ...
//     qx::npa_settings s;                                              // "total", tw 1e-6, idbgl 0
//     qx::npa_result r = qx::natural_population_analysis(c, D, S, s);
//     qx::print_npa(out, c, r, s);                                    // out: the run's stream
//
// The analysis works over the basis in angular-momentum order (all s functions atom by atom, then all p,
// ...), each shell's 2l+1 real spherical components together; npa_basis holds that order. A basis over
// Cartesian functions has no pure angular-momentum blocks and is refused.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace qx {

struct calculation;
struct pop_options;
struct density_sets;

inline constexpr std::int64_t npa_nl = 11; // l = 0..10

// Position (from 1) of element (i, j) of a packed symmetric matrix, lower triangle row by row. It does not
// depend on the order of the matrix, so a smaller block fills the front of an array sized for a larger one.
constexpr std::int64_t nbo_getidx(std::int64_t i, std::int64_t j) {
    const std::int64_t hi = i > j ? i : j, lo = i > j ? j : i;
    return lo + hi * (hi - 1) / 2;
}

// Bookkeeping of the basis in analysis order; tables natoms x 11 column-major (atom fastest), atoms and
// shells from 1 in the values, from 0 in the vector positions.
struct npa_basis {
    std::int64_t n = 0, natoms = 0, lmax = 0, maxblk = 0, nshell = 0;
    std::vector<std::int64_t> ao;            // ao[k]: AO function (from 0) at analysis position k
    std::vector<std::int64_t> nbfstep;       // functions of atom and l
    std::vector<std::int64_t> nshllidxstart; // first and last shell (analysis order, from 1) of atom and l
    std::vector<std::int64_t> nshllidxend;
    std::vector<std::int64_t> nfunsh; // functions of each shell
    std::vector<std::int64_t> krbfn;  // first function (from 1) of each shell
    std::int64_t at(std::int64_t iat, std::int64_t l) const { return (iat - 1) + natoms * l; }
};

// The analysis order of the calculation's basis. Stops the run for a Cartesian basis.
npa_basis make_npa_basis(const calculation& c);

// Functions of each l (l = 0..10) in the ECP core of an atom with ncore core electrons: full shells in
// the order of their principal number, 1s 2s 2p 3s 3p 3d 4s 4p 4d 4f 5s ..., while they fit.
std::array<std::int64_t, npa_nl> nbo_provecp(std::int64_t ncore);

// The natural minimal basis of every atom: counts per atom and l (natoms x 11, as npa_basis), the NAO
// labels (natoms x 11 x maxblk, 12 characters each, blank where unused) and the $nbonmb messages.
struct npa_minimal_basis {
    std::vector<std::int64_t> nmb, nrb;
    std::vector<std::string> labels;
    std::int64_t nnmb = 0, nnrb = 0, zmax = 0;
    std::string messages; // the "NMB set for atom ..." lines of the override
};

// One line of $nbonmb: an element symbol (two characters, lower case) and the shell counts of l = 0..10.
struct nbonmb_entry {
    std::string symbol;
    std::array<std::int64_t, npa_nl> shells{};
};
// The lines of the first $nbonmb group of the control file (empty without the group).
std::vector<nbonmb_entry> read_nbonmb(const std::string& control);

// Counts and labels for the atoms (symbols: only the first two characters count, upper or lower case),
// their ECP core electrons and the basis of b; the override entries are applied last. Where an atom's
// basis has fewer functions of some l than its minimal basis needs, the labels stop at its functions and
// the Rydberg count of that l comes out negative (nbo_check_nrb refuses it).
npa_minimal_basis nbo_getorbitals(const std::vector<std::string>& symbols,
                                  const std::vector<std::int64_t>& ncore, const npa_basis& b,
                                  const std::vector<nbonmb_entry>& nbonmb = {});

// Stops the run at the first atom with a negative Rydberg count: with out, the line
// "<mknao> too few basis function for atom" and the atom number goes there and the stop says "Error in
// nbo_mknao"; without, the stop message holds both.
void nbo_check_nrb(const npa_basis& b, const npa_minimal_basis& m, std::ostream* out);

struct npa_settings {
    std::string label = "total";         // "total", "spin ", "alpha" or "beta "
    double tw = 1.0e-6;                  // occupancy shift of the weighted orthogonalisation ("tw=")
    double floor = 1.0e-14;              // eigenvalue floor of the inverse square roots
    std::int64_t idbgl = 0;              // print level ("idbgl=")
    bool spin_resolved = false;          // alpha or beta density of an open-shell run
    bool short_output = false;           // configurations and summary only
    std::vector<std::int64_t> selection; // 1 per atom whose results are printed; empty: all atoms
    std::vector<nbonmb_entry> nbonmb;    // minimal-basis override
    bool spin_density() const { return label.compare(0, 4, "spin") == 0; }
};

struct npa_result {
    npa_basis basis;
    npa_minimal_basis mb;
    std::vector<double> nao_density; // packed i(i-1)/2 + j over the NAOs, final order
    std::vector<double> omatnew;     // n x n: NAO k over the renormalised basis in analysis order
    std::vector<double> coef;        // n x n: NAO k over the calculation's AO functions (as they stand)
    std::vector<std::int64_t> nao_atom, nao_l; // per NAO (final order), atom from 1
    std::vector<std::string> nao_label;        // per NAO
    std::vector<double> occupancy;             // per NAO: diagonal of the NAO density
    // The occupancy table in printed order (atom, l, radial function by falling summed occupancy).
    struct row {
        std::int64_t atom, l;
        std::string label;
        double occ;
    };
    std::vector<row> table;
    std::vector<double> total, core, valence, rydberg, charge; // per atom
    std::vector<double> per_l;                                 // natoms x 11
    std::vector<std::string> configuration;                    // per atom, 100 characters
    double core_total = 0, valence_total = 0, nmb_total = 0, nrb_total = 0, population = 0;
    std::int64_t ncore_nao = 0;
    double trace = 0;                   // sum of the NAO density's diagonal
    std::string dumps;                  // the print-level matrices of the construction, in its order
    std::string debug;                  // the print-level lines after the results (trace, unit check)
    std::vector<std::int64_t> ecp_core; // per atom
    std::vector<std::string> symbols;   // per atom, lower case
};

// The bookkeeping of the analysis that no density enters: the basis in analysis order, the symbols and
// ECP cores of the atoms and the natural minimal basis (not yet checked against the basis).
npa_result npa_bookkeeping(const calculation& c, const npa_settings& s);

// NAOs and natural populations of density D (square nbf x nbf over the AO functions, column-major) with
// the AO overlap S (the same shape). Stops the run when the basis is too small for the natural minimal
// basis or the natural minimal basis is linearly dependent.
npa_result natural_population_analysis(const calculation& c, const std::vector<double>& D,
                                       const std::vector<double>& S, const npa_settings& s);
// The same from the bookkeeping of npa_bookkeeping, which the caller has checked with nbo_check_nrb.
npa_result natural_population_analysis(const calculation& c, const std::vector<double>& D,
                                       const std::vector<double>& S, const npa_settings& s,
                                       npa_result bookkeeping);

// The printed results (configurations, occupancy table, summary, per-l populations) as the analysis
// writes them, between the print-level dumps of the construction and its trace and unit-matrix lines; for a charge density with the moments of the total density (35, as the population
// analysis keeps them) also the moments of the natural charges against them.
void print_npa(std::ostream& out, const calculation& c, const npa_result& r, const npa_settings& s,
               std::span<const double> density_moments = {}, std::int64_t npc = 0);

// The "nbo" step of $pop: the banner, then the total density and, for an unrestricted run, the spin
// density, and with "ab" also the alpha and the beta density, each analysed and printed in turn (the
// $nbonmb messages, the basis summary before the first one, the banner of each density when there are
// two); settings from the $pop options. A basis over Cartesian d or higher functions gets the banner and
// one line, and the run goes on.
void natural_population_step(const calculation& c, const pop_options& o, const density_sets& d,
                             std::span<const double> density_moments, std::int64_t npc, std::ostream& out);

// The print-level matrix printers: a title line, then the rows of the lower triangle of a packed matrix
// (order n), of an n x n column-major square, or the elements of a vector.
std::string nbo_outsym(const std::string& title, std::span<const double> packed, std::int64_t n);
std::string nbo_outmat(const std::string& title, std::span<const double> square, std::int64_t n);
std::string nbo_outarray(const std::string& title, std::span<const double> v);

} // namespace qx
