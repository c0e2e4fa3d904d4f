#pragma once
// The composition of every LMO: the canonical orbitals that make up all but a fraction c of its density
// (from the columns of the localisation's rotation) and its Mulliken populations per atom, printed for the
// protocol (print mode) or written as a table (file mode).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

// The population listing of the LMOs, supplied by the population analysis. mulloc hands it every LMO at
// once (the columns of v, nbf x nmo over the Cartesian functions, each LMO holding occupation electrons),
// so that the populations of all of them come from one product with the overlap, with the overlap over
// the same functions when the localisation has it (square, nbf x nbf, s; else nullptr) and the product
// S v itself when the localisation kept it (sv, nbf x nmo; else nullptr), and gets back the
// listing of LMO i (from 0): threshold the contribution threshold, value the LMO's diagonal Fock element
// (shown on the compact lines), full the printed-table form (else compact lines).
using lmo_listing =
    std::function<void(std::int64_t i, double threshold, double value, bool full, std::ostream& out)>;
using lmo_populations = std::function<lmo_listing(const double* v, const double* s, const double* sv,
                                                  std::int64_t nbf, std::int64_t nmo, double occupation)>;

// Mulliken gross populations of the orbitals in the columns of v (nbf x nmo), each holding occupation
// electrons, gathered into nslot slots: column i of the result (nslot x nmo) holds at slot s the sum over
// the functions mu with slot[mu] = s of occupation * v(mu, i) * (S v)(mu, i). s is the overlap over the
// same functions (square, nbf x nbf). This is the sum over nu of S(mu, nu) D(mu, nu) with D the orbital's
// density, without forming that density. With sv (S v, nbf x nmo) given, s is not used.
std::vector<double> orbital_slot_populations(const double* s, const double* v, std::int64_t nbf,
                                             std::int64_t nmo, double occupation,
                                             const std::vector<std::int64_t>& slot, std::int64_t nslot,
                                             const double* sv = nullptr);

// What is known of each canonical orbital, in the order of the rows of the rotation.
struct canonical_labels {
    std::vector<double> energy;
    std::vector<std::int64_t> mono, irrep, partner; // index within its irrep, irrep, partner (from 1)
    std::vector<std::string> irlab;                 // irrep labels
};

// One listed canonical orbital of an LMO: its row (from 0) and the signed weight u|u|.
struct lmo_contribution {
    std::int64_t row = 0;
    double weight = 0.0;
};

// The contributions of column u (nmo values) by falling |u|, as long as the weight summed before an
// entry has not passed 1 - c.
std::vector<lmo_contribution> lmo_composition(const double* u, std::int64_t nmo, double c);

// The analysis of the nmo LMOs in the columns of v (nbf x nmo over the Cartesian functions), u their
// rotation (nmo x nmo, column i = LMO i over the canonical orbitals), fockdiag their diagonal Fock
// elements. offset is added to the printed LMO number; nspin 1 counts two electrons per LMO, 2 one. An
// empty populations leaves the population listing out; overlap (square over the functions of v, or
// nullptr) and sv (S v, or nullptr) are handed to it.
void mulloc(const double* v, std::int64_t nbf, std::int64_t nmo, const std::vector<double>& u,
            const std::vector<double>& fockdiag, const canonical_labels& labels, double c, std::int64_t offset,
            std::int64_t nspin, bool print, const lmo_populations& populations, std::ostream& out,
            const double* overlap = nullptr, const double* sv = nullptr);

} // namespace qx
