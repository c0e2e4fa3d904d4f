#pragma once
// Exchange-transformed orbitals: the exchange operator of the converged closed-shell density applied to every
// molecular orbital within the space of the orbitals, written as $MOs_intermediate into the file mosx for a
// later program.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

struct sorek_input {
    std::int64_t nd = 1;             // density sets: the transformation is defined for a closed shell only
    bool parallel = false;           // the process record marks a parallel run
    std::vector<std::int64_t> n;     // SAOs (= orbitals) per irrep
    std::vector<std::string> labels; // irrep labels (4 characters)
    bool reducible_pairs = false;    // the symmetry record's pair flag: "e" partners signed together
    double* coef = nullptr;          // per irrep n x n blocks; their signs are fixed in place
    const double* occ = nullptr;     // per orbital the occupation of the closed-shell density
    double* density = nullptr;       // out: the SAO density of the orbitals (packed per irrep)
    // the Fock build's exchange matrix of a density alone (no Coulomb part), in the SAO basis: exact exchange
    // with factor 1 in Hartree-Fock, the functional's factor for a hybrid, zero for a pure functional
    std::function<void(const std::vector<double>& density, std::vector<double>& k)> exchange;
    std::string format = "(4d20.14)"; // number format of the MO group
    std::string file = "mosx";
};

// Stops with "sorek only for closed-shell" for more than one density set and "sorek not parallelized!" in a
// parallel run. The transformed coefficients X = -C C^T K C per irrep (orbital energies 0) go to the file.
void sorek(const sorek_input& in, std::ostream& out);

// X = -U K, U and X n x n column-major, K a packed lower triangle of order n.
void mkuxk(std::int64_t n, const double* u, const double* k, double* x);

} // namespace qx
