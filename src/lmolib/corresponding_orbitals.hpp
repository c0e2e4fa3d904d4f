#pragma once
// Corresponding spin orbitals of an unrestricted wave function: alpha and beta orbitals rotated within the
// doubly occupied, the singly occupied and the virtual spaces so that alpha orbital j and beta orbital j
// form pair j with an alpha-beta overlap as close to diagonal as the type allows.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

enum class cso_type { matching, svd };

// "svd" (lower case) anywhere in the option text selects the SVD type.
cso_type cso_type_of(std::string_view options);

struct cso_result {
    std::vector<double> ca, cb;   // n x n CSOs, column j of each forms pair j
    std::vector<double> overlap;  // n pair overlaps <alpha_j|beta_j>
    std::vector<double> singular; // singular values of the occupied alpha-beta overlap, descending
    double norm = 0.0;            // Frobenius norm of Ca'^T S Cb' - 1
    std::int64_t nocca = 0, noccb = 0;
};

// The CSOs of one block of n functions: ca, cb n x n MO coefficients, s the square n x n overlap, occa /
// occb the occupation numbers of the MOs (0.5 and above counts as occupied). The occupied MOs of a spin
// are the ones its occupations mark, wherever they stand; empty spaces skip their step. The protocol goes to
// out with label as the block's name; pairs with overlap below threshold are listed.
cso_result crsporbsym(const std::string& label, cso_type type, double threshold,
                      const std::vector<double>& ca, const std::vector<double>& cb,
                      const std::vector<double>& s, const std::vector<double>& occa,
                      const std::vector<double>& occb, std::int64_t n, std::ostream& out);

// <S^2> of the unrestricted determinant: (Na - Nb)^2/4 + (Na + Nb)/2 minus the sum of the squared singular
// values of the occupied alpha-beta overlap (in the matching type the pair overlaps themselves are not
// those singular values).
double cso_s_squared(const cso_result& r);

// Writes one spin's CSOs (ncart x n over the Cartesian functions) in the orbital-file layout: the group
// line with " written by crsporb", the two comment lines, records with "ncaos=".
void write_cso_file(const std::string& path, const std::string& group, cso_type type,
                    const std::string& label, const std::vector<double>& coef,
                    const std::vector<double>& overlap, std::int64_t ncart, std::int64_t n);

} // namespace qx
